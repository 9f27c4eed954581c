#pragma once

#include <QAnyStringView>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The JSON value model every document of the program shares: the order
// document, the calculation file, the host import document, the line lists of
// the sheet and the calculation memory records.
//
// Ownership: a list owns its elements, an object its pairs, a pair its value.
// Every pointer handed out by a lookup is borrowed and dies with the tree.
// Functions taking a TKXCustomJSON * to store take ownership of it, except
// when they refuse it (a result of -1 or false): then the caller keeps it.

enum TKXJSONKind : int {
    js_Base = 0,
    js_Number = 1,
    js_String = 2,
    js_Boolean = 3,
    js_Null = 4,
    js_List = 5,
    js_Object = 6,
};

class TKXJSONArena;

class TKXCustomJSON {
public:
    TKXCustomJSON() = default;
    virtual ~TKXCustomJSON() = default;
    TKXCustomJSON(const TKXCustomJSON &) = delete;
    TKXCustomJSON &operator=(const TKXCustomJSON &) = delete;

    // Set a member's value; on an object a missing member is appended.
    // Elsewhere the value MemberByKey(name) yields gets SetValue.
    virtual void SetMemberBool(QAnyStringView name, bool value);
    virtual void SetMemberInt(QAnyStringView name, int value);
    // amount: fixed point with four decimals (12.5 is 125000).
    virtual void SetMemberCurrency(QAnyStringView name, qint64 amount);
    virtual void SetMemberFloat(QAnyStringView name, double value);
    virtual void SetMemberText(QAnyStringView name, const QString &text);

    virtual QVariant GetValue() const;
    virtual void SetValue(const QVariant &value);
    // nullptr outside 0 .. ItemCount() - 1.
    virtual TKXCustomJSON *GetItem(qsizetype position) const;
    // Replaces the item and frees the old one; false (value not taken)
    // outside the range or for nullptr.
    virtual bool SetItem(qsizetype position, TKXCustomJSON *value);
    virtual qsizetype ItemCount() const;
    // Numeric keys select an element of a container, text keys a member of
    // an object; every other key yields the value itself.
    virtual TKXCustomJSON *MemberByKey(const QVariant &key);
    virtual int Kind() const;
    virtual QString KindName() const;

    // Frees a value the way it was made: values of a parsed document live in
    // its arena and only run their destructor.
    static void Free(TKXCustomJSON *value);

    // MemberByKey with a text key: the member's value or nullptr.
    TKXCustomJSON *Member(QAnyStringView name) const;
    // The member as text in the code page, numbers in the user's locale
    // format; empty for a missing member, null, lists and objects.
    QString MemberText(QAnyStringView name) const;
    // MemberText read as a decimal integer, 0 when it is not one.
    int MemberInt(QAnyStringView name) const;

protected:
    // What MemberByKey gives for a text key.
    virtual TKXCustomJSON *MemberByName(QStringView name) const;
    // Called before a value of a parsed document takes memory of its own
    // (a changed text, a new item, a name index): from then on the document
    // is freed value by value.
    void MarkChanged() const;

private:
    friend class TKXJSONArena;
    TKXJSONArena *FArena = nullptr; // the arena holding this value, if any
};

// Memory for the values of one parsed document: one block per many values
// instead of one allocation each, and their texts beside them. The document's
// root container owns it; the values in it are never detached from their tree.
class TKXJSONArena {
public:
    TKXJSONArena() = default;
    ~TKXJSONArena();
    TKXJSONArena(const TKXJSONArena &) = delete;
    TKXJSONArena &operator=(const TKXJSONArena &) = delete;

    template <typename T, typename... Args>
    T *Make(Args &&...args)
    {
        T *value = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        static_cast<TKXCustomJSON *>(value)->FArena = this;
        return value;
    }
    // An array of count pointers, for the items of a parsed container.
    TKXCustomJSON **MakeItems(std::size_t count)
    {
        return static_cast<TKXCustomJSON **>(Allocate(count * sizeof(TKXCustomJSON *), alignof(TKXCustomJSON *)));
    }

    // Room for a text of up to maxUnits UTF-16 units; CommitText gives back
    // what the text did not use. Nothing else may be allocated in between.
    char16_t *ReserveText(qsizetype maxUnits)
    {
        return static_cast<char16_t *>(Allocate(static_cast<std::size_t>(maxUnits) * sizeof(char16_t),
                                                 alignof(char16_t)));
    }
    // The length of the text the document is parsed from: it sizes the
    // first blocks, and it is about the size of the text the document
    // generates while it is unchanged.
    std::size_t TextSize() const { return FTextSize; }
    void SetTextSize(std::size_t size) { FTextSize = size; }

    void CommitText(const char16_t *text, qsizetype maxUnits, qsizetype units)
    {
        // Only the newest piece of the current block can shrink.
        if (FNext == reinterpret_cast<const char *>(text + maxUnits)) {
            FNext = reinterpret_cast<char *>(const_cast<char16_t *>(text + units));
            FLeft += static_cast<std::size_t>(maxUnits - units) * sizeof(char16_t);
        }
    }

private:
    void *Allocate(std::size_t size, std::size_t alignment)
    {
        const std::size_t pad = (alignment - reinterpret_cast<std::uintptr_t>(FNext) % alignment) % alignment;
        if (FNext && FLeft >= size + pad) {
            char *p = FNext + pad;
            FNext = p + size;
            FLeft -= size + pad;
            return p;
        }
        return AllocateBlock(size, alignment);
    }
    void *AllocateBlock(std::size_t size, std::size_t alignment);
    char *NewBlock(std::size_t size);

    struct Block {
        char *data;
        std::size_t size;
        bool mapped; // straight from the system, not from the heap
    };

    friend class TKXCustomJSON;
    friend class TlkJSONcustomlist;
    std::vector<Block> FBlocks;
    std::size_t FAllocated = 0; // bytes in all blocks
    char *FNext = nullptr;
    std::size_t FLeft = 0;
    std::size_t FTextSize = 0;
    // As long as no value took memory of its own, freeing the document is
    // freeing the blocks.
    bool FChanged = false;
};

inline void TKXCustomJSON::MarkChanged() const
{
    if (FArena)
        FArena->FChanged = true;
}

// Marks a text that lives in the arena of a parsed document: kept as a view,
// not copied.
struct TKXArenaText {
    QStringView text;
};

class TlkJSONnumber : public TKXCustomJSON {
public:
    explicit TlkJSONnumber(long double value = 0) : FValue(value) {}
    long double Value() const { return FValue; }
    void SetNumber(long double value) { FValue = value; }

    QVariant GetValue() const override;
    // Text is read with the locale's decimal separator; text that is not a
    // number throws EKXError.
    void SetValue(const QVariant &value) override;
    int Kind() const override { return js_Number; }
    QString KindName() const override;

private:
    long double FValue;
};

class TlkJSONstring : public TKXCustomJSON {
public:
    TlkJSONstring() = default;
    explicit TlkJSONstring(QString value) : FText(std::move(value)) {}
    explicit TlkJSONstring(TKXArenaText text) : FText(ArenaString(text)) {}
    // The text without a copy; valid while the value lives and is unchanged.
    QStringView Text() const { return FText; }
    // A text of the arena is copied: the copy may outlive the document.
    QString Value() const { return isOwned() ? FText : QStringView(FText).toString(); }
    void SetText(const QString &value);

    QVariant GetValue() const override;
    void SetValue(const QVariant &value) override;
    int Kind() const override { return js_String; }
    QString KindName() const override;

    // A string over text of the arena, without a copy; it must not leave the
    // document.
    static QString ArenaString(TKXArenaText text)
    {
        return QString::fromRawData(text.text.data(), text.text.size());
    }

private:
    // Held data (or none); the arena's text is raw data, held by no one.
    bool isOwned() const { return FText.isNull() || FText.data_ptr().isMutable(); }

    // One string for both kinds of text: a view beside it would make every
    // string of a document 16 bytes larger.
    QString FText;
};

class TlkJSONboolean : public TKXCustomJSON {
public:
    explicit TlkJSONboolean(bool value = false) : FValue(value) {}
    bool Value() const { return FValue; }
    void SetBool(bool value) { FValue = value; }

    QVariant GetValue() const override;
    void SetValue(const QVariant &value) override;
    int Kind() const override { return js_Boolean; }
    QString KindName() const override;

private:
    bool FValue;
};

class TlkJSONnull : public TKXCustomJSON {
public:
    QVariant GetValue() const override;
    int Kind() const override { return js_Null; }
    QString KindName() const override;
};

// One name/value pair of an object. Keeps the base behaviour: kind js_Base.
class TlkJSONobjectmethod : public TKXCustomJSON {
public:
    TlkJSONobjectmethod(QString name, TKXCustomJSON *value) : FName(std::move(name)), FValue(value) {}
    // A name in the arena of a parsed document, shared by every pair of
    // that name there.
    TlkJSONobjectmethod(TKXArenaText name, TKXCustomJSON *value)
        : FName(TlkJSONstring::ArenaString(name)), FValue(value)
    {
    }
    ~TlkJSONobjectmethod() override;
    // Never changes while the pair lives.
    QStringView Name() const { return FName; }
    TKXCustomJSON *Value() const { return FValue; }
    // Frees the old value.
    void SetObjValue(TKXCustomJSON *value);

private:
    QString FName; // held, or raw data in the arena
    TKXCustomJSON *FValue;
};

// Name index of an object: an AA-tree over the pair positions, names ordered
// by UTF-16 code units. A name already indexed stays with its first pair.
// Nodes live in one array, made on the first insertion; node 0 is the shared
// bottom sentinel (level 0). Each node keeps a view of its pair's name, which
// never changes while the pair is in the object.
class TlkBalTree {
public:
    void Clear();
    void Reserve(qsizetype count);
    void Insert(QStringView name, std::int32_t position);
    // Position of the pair with that name, -1 when absent.
    std::int32_t Find(QStringView name) const;

private:
    struct Node {
        const QChar *name;
        qsizetype length;
        std::int32_t left;
        std::int32_t right;
        std::int32_t level;
        std::int32_t position;
    };
    std::int32_t skew(std::int32_t t);
    std::int32_t split(std::int32_t t);
    std::int32_t insert(std::int32_t t, QStringView name, std::int32_t position);

    std::vector<Node> FNodes;
    std::int32_t FRoot = 0;
};

// The items of a container in one array: on the heap, or in the arena of a
// parsed document until it has to grow.
class TKXItems {
public:
    TKXItems() = default;
    ~TKXItems()
    {
        if (FOnHeap)
            delete[] FData;
    }
    TKXItems(const TKXItems &) = delete;
    TKXItems &operator=(const TKXItems &) = delete;

    std::size_t size() const { return FSize; }
    std::size_t capacity() const { return FCapacity; }
    bool empty() const { return FSize == 0; }
    TKXCustomJSON *&operator[](std::size_t i) { return FData[i]; }
    TKXCustomJSON *operator[](std::size_t i) const { return FData[i]; }
    TKXCustomJSON *back() const { return FData[FSize - 1]; }
    void push_back(TKXCustomJSON *value)
    {
        if (FSize == FCapacity)
            reserve(FSize + 1 > FSize * 2 ? FSize + 1 : FSize * 2);
        FData[FSize++] = value;
    }
    void pop_back() { --FSize; }
    void reserve(std::size_t count);
    // Takes over count items in an array of the arena (the container is
    // empty and stays where it was made).
    void Adopt(TKXCustomJSON **items, std::size_t count)
    {
        FData = items;
        FSize = FCapacity = count;
    }

private:
    TKXCustomJSON **FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    bool FOnHeap = false;
};

class TlkJSONcustomlist : public TKXCustomJSON {
public:
    // Frees the items from the last to the first.
    ~TlkJSONcustomlist() override;

    TKXCustomJSON *GetItem(qsizetype position) const override;
    bool SetItem(qsizetype position, TKXCustomJSON *value) override;
    qsizetype ItemCount() const override { return static_cast<qsizetype>(FItems.size()); }
    TKXCustomJSON *MemberByKey(const QVariant &key) override;

    // The position as decimal text (lists) or the pair's name (objects);
    // value, when given, receives the item's value.
    virtual QString ItemName(qsizetype position, TKXCustomJSON **value = nullptr) const;
    // Appends; -1 for nullptr.
    virtual qsizetype AddItem(TKXCustomJSON *value);
    // Appends; the list owns the value once taken, a refused value is freed.
    qsizetype AddItem(std::unique_ptr<TKXCustomJSON> value)
    {
        const qsizetype at = AddItem(value.get());
        if (at >= 0)
            value.release();
        return at;
    }
    // Appends and returns the value, now the list's; nullptr when refused.
    template <class T>
    T *Append(std::unique_ptr<T> value)
    {
        T *taken = value.get();
        return AddItem(std::unique_ptr<TKXCustomJSON>(std::move(value))) >= 0 ? taken : nullptr;
    }
    // Frees the item; unless it was the last one, the last item moves into
    // its place.
    virtual void DeleteItem(qsizetype position);
    virtual qsizetype IndexOfItem(const TKXCustomJSON *value) const;
    // Typed reads of an element (of a pair's value on objects); 0, empty or
    // false for other kinds and positions outside the range.
    virtual int ItemInt(qsizetype position) const;       // truncated toward zero
    virtual QString ItemText(qsizetype position) const;  // in the code page
    virtual QString ItemWideText(qsizetype position) const;
    virtual double ItemFloat(qsizetype position) const;
    virtual bool ItemBool(qsizetype position) const;

    void Reserve(qsizetype count);
    // The items themselves (an object's are its pairs), for walking a whole
    // document without a call per item.
    const TKXItems &Items() const { return FItems; }
    // A container made by the parser takes its items in an array of the arena.
    void AdoptItems(TKXCustomJSON **items, std::size_t count) { FItems.Adopt(items, count); }
    // The root of a parsed document keeps the memory of its values.
    void AdoptArena(std::unique_ptr<TKXJSONArena> arena) { FDocument = std::move(arena); }
    // That memory, on the root of a parsed document only.
    const TKXJSONArena *Arena() const { return FDocument.get(); }

protected:
    // The element at position (the pair's value on objects) or nullptr.
    virtual TKXCustomJSON *ItemValue(qsizetype position) const;
    bool inRange(qsizetype position) const { return position >= 0 && position < ItemCount(); }

    // Before the items change: marks the document as changed.
    void itemsChanged() const
    {
        MarkChanged();
        if (FDocument)
            FDocument->FChanged = true;
    }

    TKXItems FItems;

private:
    std::unique_ptr<TKXJSONArena> FDocument; // freed after the items
};

class TKXSONList : public TlkJSONcustomlist {
public:
    int Kind() const override { return js_List; }
    QString KindName() const override;
};

class TKXJSON : public TlkJSONcustomlist {
public:
    TKXJSON() = default;

    void SetMemberBool(QAnyStringView name, bool value) override;
    void SetMemberInt(QAnyStringView name, int value) override;
    void SetMemberCurrency(QAnyStringView name, qint64 amount) override;
    void SetMemberFloat(QAnyStringView name, double value) override;
    void SetMemberText(QAnyStringView name, const QString &text) override;
    TKXCustomJSON *MemberByKey(const QVariant &key) override;
    bool SetItem(qsizetype position, TKXCustomJSON *value) override;
    int Kind() const override { return js_Object; }
    QString KindName() const override;

    QString ItemName(qsizetype position, TKXCustomJSON **value = nullptr) const override;
    // Takes a TlkJSONobjectmethod only; other values are refused with -1.
    qsizetype AddItem(TKXCustomJSON *value) override;
    using TlkJSONcustomlist::AddItem;
    void DeleteItem(qsizetype position) override;

    // Appends the pair name: value and indexes the name; -1 for nullptr.
    qsizetype AddMember(QAnyStringView name, TKXCustomJSON *value);
    // Appends the pair and returns its value, now the object's; nullptr for nullptr.
    template <class T>
    T *AppendMember(QAnyStringView name, std::unique_ptr<T> value)
    {
        T *taken = value.get();
        if (AddMember(name, taken) < 0)
            return nullptr;
        value.release();
        return taken;
    }
    // Appends a pair and indexes its name; -1 for nullptr.
    qsizetype AddPair(TlkJSONobjectmethod *pair);
    TlkJSONobjectmethod *Pair(qsizetype position) const
    {
        return inRange(position) ? static_cast<TlkJSONobjectmethod *>(FItems[static_cast<std::size_t>(position)])
                                 : nullptr;
    }
    void Reserve(qsizetype count);

protected:
    TKXCustomJSON *MemberByName(QStringView name) const override;
    TKXCustomJSON *ItemValue(qsizetype position) const override;

private:
    // Sets the existing member's value or appends the new one (freed when
    // an existing member takes the value instead).
    void setOrAdd(QAnyStringView name, TKXCustomJSON *fresh);
    void resetIndex();
    std::int32_t indexOf(QStringView name) const;

    // The index is brought up to date by the first lookup after pairs were
    // added, so documents that are only parsed and generated never pay for
    // it. Lookups are therefore not safe from several threads at once.
    mutable TlkBalTree FIndex;
    mutable std::int32_t FIndexed = 0; // pairs 0 .. FIndexed - 1 are indexed
};

// The number in the general format with 15 significant digits: fixed
// notation from 0.0001 to below 10^15, otherwise scientific with "E"
// (1E-5, 1.5E20); zero is 0; no thousands separators. Writes ASCII with
// decimalPoint as the separator into out (at least kGeneralNumberMax
// bytes) and returns the length.
inline constexpr int kGeneralNumberMax = 32;
int FormatGeneralNumber(long double value, char *out, char decimalPoint = '.');
// The same as text with the user's locale decimal separator.
QString GeneralNumberText(long double value);
