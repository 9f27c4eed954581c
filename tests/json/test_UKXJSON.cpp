/*
 * Checks the JSON value tree: kinds and initial values, reading and setting by name or position,
 * ownership, and the text form of numbers. Most tests parse a short document, change it and
 * compare the generated bytes, which shows content and member order at once. Ownership is observed
 * through TTracked, a null value that logs its own destruction. The German locale is set first
 * because numbers turn into text, and text into numbers, with a decimal comma.
 */
#include "TestSupport.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "text/UErrors.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// A null value that records when and in which order it is freed.
class TTracked : public TlkJSONnull {
public:
    // The log belongs to the caller and is written by the destructor, so it must be declared
    // before the container that holds the value and outlive it.
    TTracked(QList<int> *log, int id) : FLog(log), FId(id) {}
    ~TTracked() override { FLog->append(FId); }

private:
    QList<int> *FLog;
    int FId;
};

std::unique_ptr<TKXCustomJSON> parse(const QByteArray &text)
{
    return TKXJSONText::ParseDocument(text);
}

// Returns bytes rather than QString, so comparisons also cover how umlauts are encoded.
QByteArray generate(const TKXCustomJSON *v)
{
    return TKXJSONText::GenerateDocument(v);
}

} // namespace

class TestKXJSON : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }

    // The column "which" is an index into the array in kinds(); both lists must keep the same
    // order.
    void kinds_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("kindName");

        QTest::newRow("number") << 0 << int(js_Number) << "js_Number";
        QTest::newRow("string") << 1 << int(js_String) << "js_String";
        QTest::newRow("boolean") << 2 << int(js_Boolean) << "js_Boolean";
        QTest::newRow("null") << 3 << int(js_Null) << "js_Null";
        QTest::newRow("list") << 4 << int(js_List) << "js_List";
        QTest::newRow("object") << 5 << int(js_Object) << "js_Object";
        // A name and value pair has no kind of its own and reports the base kind.
        QTest::newRow("pair") << 6 << int(js_Base) << "js_Base";
    }

    void kinds()
    {
        QFETCH(int, which);
        QFETCH(int, kind);
        QFETCH(QString, kindName);
        // Builds one value of every kind for each data row. The pair takes over the null value
        // passed to it.
        std::unique_ptr<TKXCustomJSON> values[] = {
            std::make_unique<TlkJSONnumber>(),
            std::make_unique<TlkJSONstring>(),
            std::make_unique<TlkJSONboolean>(),
            std::make_unique<TlkJSONnull>(),
            std::make_unique<TKXSONList>(),
            std::make_unique<TKXJSON>(),
            std::make_unique<TlkJSONobjectmethod>(QStringLiteral("n"), new TlkJSONnull),
        };
        QCOMPARE(values[which]->Kind(), kind);
        QCOMPARE(values[which]->KindName(), kindName);
    }

    void initialValues()
    {
        // A new number holds 0.0 as a double, not an empty variant; null and object do give a null
        // variant.
        QCOMPARE(TlkJSONnumber().GetValue(), QVariant(0.0));
        QCOMPARE(TlkJSONstring().GetValue(), QVariant(QString()));
        QCOMPARE(TlkJSONboolean().GetValue(), QVariant(false));
        QVERIFY(TlkJSONnull().GetValue().isNull());
        QVERIFY(TKXJSON().GetValue().isNull());
    }

    void memberText_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("integer");

        QTest::newRow("string") << QByteArray(R"({"m":"Stk"})") << "Stk" << 0;
        QTest::newRow("string integer") << QByteArray(R"({"m":"42"})") << "42" << 42;
        QTest::newRow("string negative") << QByteArray(R"({"m":"-7"})") << "-7" << -7;
        // A blank before the digits is accepted, one after them is not and gives 0.
        QTest::newRow("string leading blank") << QByteArray(R"({"m":" 7"})") << " 7" << 7;
        QTest::newRow("string trailing blank") << QByteArray(R"({"m":"7 "})") << "7 " << 0;
        QTest::newRow("string decimal") << QByteArray(R"({"m":"4,2"})") << "4,2" << 0;
        // Beyond the largest int of 2147483647 the result is 0, neither wrapped nor cut to the
        // limit.
        QTest::newRow("string too large") << QByteArray(R"({"m":"3000000000"})") << "3000000000" << 0;
        QTest::newRow("number integer") << QByteArray(R"({"m":12})") << "12" << 12;
        // MemberInt does not cut off decimals: 2.5 gives 0, not 2. ItemInt behaves differently,
        // see itemAccessors.
        QTest::newRow("number decimal") << QByteArray(R"({"m":2.5})") << "2,5" << 0;
        QTest::newRow("number 1.25") << QByteArray(R"({"m":1.25})") << "1,25" << 0;
        // MemberText passes through the ANSI code page, where the Cyrillic letter has no place and
        // becomes a question mark.
        QTest::newRow("outside code page") << QByteArray("{\"m\":\"\\u0416x\"}") << "?x" << 0;
        QTest::newRow("euro kept") << QByteArray("{\"m\":\"\\u20ac\"}") << "€" << 0;
        QTest::newRow("true") << QByteArray(R"({"m":true})") << "True" << 0;
        QTest::newRow("null") << QByteArray(R"({"m":null})") << "" << 0;
        QTest::newRow("list") << QByteArray(R"({"m":[1]})") << "" << 0;
        QTest::newRow("object") << QByteArray(R"({"m":{"x":1}})") << "" << 0;
        // A missing member reads like an empty text or a null; callers who need the difference
        // must ask Member for null.
        QTest::newRow("missing") << QByteArray(R"({"other":1})") << "" << 0;
    }

    void memberText()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, text);
        QFETCH(int, integer);
        const auto doc = parse(document);
        QVERIFY(doc);
        QCOMPARE(doc->MemberText("m"), text);
        QCOMPARE(doc->MemberInt("m"), integer);
    }

    void memberNamesInEveryForm_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("ANSI") << QByteArray("{\"L\xD6HNE\":\"1\",\"GER\xC4TE\":\"2\"}");
        QTest::newRow("UTF-8") << QByteArray("{\"L\xC3\x96HNE\":\"1\",\"GER\xC3\x84TE\":\"2\"}");
        QTest::newRow("escaped") << QByteArray("{\"L\\u00d6HNE\":\"1\",\"GER\\u00C4TE\":\"2\"}");
    }

    // Member names with umlauts are written as the bytes D6 and C4 and read
    // back in every form a file may hold them.
    void memberNamesInEveryForm()
    {
        QFETCH(QByteArray, document);
        const auto doc = parse(document);
        QVERIFY(doc);
        QCOMPARE(doc->MemberText(u"LÖHNE"), QStringLiteral("1"));
        QCOMPARE(doc->MemberText("GERÄTE"), QStringLiteral("2"));
        // Whatever form was read, the output is the same ANSI bytes, so a file changes its
        // encoding when it is saved.
        QCOMPARE(generate(doc.get()), QByteArray("{\"L\xD6HNE\":\"1\",\"GER\xC4TE\":\"2\"}"));
    }

    void setMembersAddOrSet()
    {
        TKXJSON obj;
        obj.SetMemberText("Price", QStringLiteral("12,50"));
        obj.SetMemberInt("Row", 3);
        obj.SetMemberBool("NettoPrices", true);
        obj.SetMemberFloat("Factor", 0.5);
        // The amount is given in ten-thousandths: 125000 is written as 12.5.
        obj.SetMemberCurrency("Amount", 125000);
        QCOMPARE(generate(&obj), QByteArray(R"({"Price":"12,50","Row":3,"NettoPrices":true,"Factor":0.5,"Amount":12.5})"));

        // Setting an existing member changes its value in place.
        obj.SetMemberText("Price", QStringLiteral("7"));
        // The member stays a number: the text 2,5 is converted and written as 2.5 without quotes.
        obj.SetMemberText("Row", QStringLiteral("2,5")); // text onto a number: locale format
        obj.SetMemberBool("NettoPrices", false);
        obj.SetMemberInt("Factor", 4);
        QCOMPARE(generate(&obj), QByteArray(R"({"Price":"7","Row":2.5,"NettoPrices":false,"Factor":4,"Amount":12.5})"));
        // Five members before and after: setting by an existing name adds no second pair.
        QCOMPARE(obj.ItemCount(), 5);
    }

    void textOntoNumberThatIsNoNumberThrows()
    {
        TKXJSON obj;
        obj.SetMemberInt("Row", 3);
        QVERIFY_THROWS_EXCEPTION(EKXError, obj.SetMemberText("Row", QStringLiteral("abc")));
        // Thousands separators are refused as well, so a formatted price must be stripped before
        // it is set onto a number.
        QVERIFY_THROWS_EXCEPTION(EKXError, obj.SetMemberText("Row", QStringLiteral("1.234,5")));
        // The failed attempts left the old value in place.
        QCOMPARE(obj.MemberInt("Row"), 3);
    }

    void setMemberOnScalarsAndLists()
    {
        // Outside objects a text key yields the value itself.
        TlkJSONstring s(QStringLiteral("a"));
        // The key plays no part for a plain value; the text replaces the value itself.
        s.SetMemberText("anything", QStringLiteral("b"));
        QCOMPARE(s.Value(), QStringLiteral("b"));
        QCOMPARE(s.Member("anything"), &s);
        TKXSONList list;
        // On a list the call does nothing: no element is added and no exception is raised.
        list.SetMemberText("x", QStringLiteral("y"));
        QCOMPARE(list.ItemCount(), 0);
        QCOMPARE(list.Member("x"), &list);
    }

    void memberByKey()
    {
        const auto doc = parse(R"({"a":[10,20,30],"b":"x"})");
        QVERIFY(doc);
        TKXCustomJSON *list = doc->MemberByKey(QStringLiteral("a"));
        QVERIFY(list);
        QCOMPARE(list->Kind(), int(js_List));
        QCOMPARE(list->MemberByKey(1)->GetValue().toDouble(), 20.0);
        // A fractional key is rounded, not cut off: 1.6 becomes 2 and yields 30.
        QCOMPARE(list->MemberByKey(1.6)->GetValue().toDouble(), 30.0);
        // As a key, true counts as 1.
        QCOMPARE(list->MemberByKey(true)->GetValue().toDouble(), 20.0);
        QVERIFY(!list->MemberByKey(3));
        QVERIFY(!list->MemberByKey(-1));
        // A list has no names, so a text key returns the list itself instead of null.
        QCOMPARE(list->MemberByKey(QStringLiteral("a")), list);
        QCOMPARE(doc->MemberByKey(QByteArray("b"))->GetValue().toString(), QStringLiteral("x"));
        QVERIFY(!doc->MemberByKey(QStringLiteral("c")));
        // A numeric key on an object yields the pair.
        TKXCustomJSON *pair = doc->MemberByKey(1);
        QVERIFY(pair);
        QCOMPARE(pair->Kind(), int(js_Base));
        // A text key on an object gives the value, a number the pair around it. The cast relies on
        // that, and the pair is where the name can be read.
        QCOMPARE(static_cast<TlkJSONobjectmethod *>(pair)->Name(), QStringLiteral("b"));
        TlkJSONnumber n(5);
        QCOMPARE(n.MemberByKey(0), &n);
    }

    void itemAccessors()
    {
        const auto doc = parse("[-2.7, \"Stra\\u00dfe \\u0416\", true, null, 3e9, {\"k\":\"v\"}]");
        QVERIFY(doc);
        auto *list = static_cast<TlkJSONcustomlist *>(doc.get());
        // ItemInt cuts towards zero: -2.7 gives -2, where rounding would give -3.
        QCOMPARE(list->ItemInt(0), -2);
        QCOMPARE(list->ItemFloat(0), -2.7);
        QCOMPARE(list->ItemText(1), QStringLiteral("Straße ?"));
        // The wide form skips the code page and keeps the letter that ItemText turns into a
        // question mark.
        QCOMPARE(list->ItemWideText(1), QStringLiteral("Straße Ж"));
        QCOMPARE(list->ItemInt(1), 0);
        QCOMPARE(list->ItemBool(2), true);
        QCOMPARE(list->ItemBool(3), false);
        // A number that is too large stops at the limit of int, unlike the text 3000000000 in
        // memberText, which gives 0.
        QCOMPARE(list->ItemInt(4), std::numeric_limits<int>::max());
        QCOMPARE(list->ItemText(9), QString());
        // List elements have no name; their position as text stands in for it.
        QCOMPARE(list->ItemName(1), QStringLiteral("1"));
        TKXCustomJSON *value = nullptr;
        auto *obj = static_cast<TKXJSON *>(list->GetItem(5));
        // Returns the name and also hands out the pair's value through the pointer. That value
        // still belongs to the object.
        QCOMPARE(obj->ItemName(0, &value), QStringLiteral("k"));
        QCOMPARE(value->GetValue().toString(), QStringLiteral("v"));
        QCOMPARE(obj->ItemText(0), QStringLiteral("v"));
        QCOMPARE(list->IndexOfItem(obj), 5);
        // The list is not an element of itself, so it is not found.
        QCOMPARE(list->IndexOfItem(&*doc), -1);
        QVERIFY(!list->GetItem(-1));
        QVERIFY(!list->GetItem(6));
    }

    void deleteItemMovesLast()
    {
        const auto doc = parse("[0,1,2]");
        auto *list = static_cast<TlkJSONcustomlist *>(doc.get());
        // The last element moves into the gap, so the order changes and the last element's old
        // index is no longer valid. Loops that delete while counting upwards would skip it.
        list->DeleteItem(0);
        QCOMPARE(generate(list), QByteArray("[2,1]"));
        list->DeleteItem(1);
        QCOMPARE(generate(list), QByteArray("[2]"));
        // An index outside the list is ignored.
        list->DeleteItem(5);
        QCOMPARE(generate(list), QByteArray("[2]"));
    }

    // After a delete every name still finds its own pair.
    void deleteMemberKeepsIndex()
    {
        const auto doc = parse(R"({"a":1,"b":2,"c":3,"d":4})");
        auto *obj = static_cast<TKXJSON *>(doc.get());
        // Removes b at index 1, and d moves there from index 3. The name index has to follow that
        // move, or d would be looked up at its old place.
        obj->DeleteItem(1);
        QCOMPARE(generate(obj), QByteArray(R"({"a":1,"d":4,"c":3})"));
        QVERIFY(!obj->Member("b"));
        QCOMPARE(obj->MemberInt("a"), 1);
        QCOMPARE(obj->MemberInt("c"), 3);
        QCOMPARE(obj->MemberInt("d"), 4);
        // Index 2 now holds c as the last pair, so nothing moves this time.
        obj->DeleteItem(2);
        QVERIFY(!obj->Member("c"));
        QCOMPARE(obj->MemberInt("d"), 4);
    }

    void refusedValues()
    {
        TKXSONList list;
        QCOMPARE(list.AddItem(nullptr), -1);
        QVERIFY(!list.SetItem(0, nullptr));
        TKXJSON obj;
        QCOMPARE(obj.AddMember("x", nullptr), -1);
        // This value and the one below live on the stack. That works only because a refused raw
        // pointer stays with the caller; freeing it in the container would crash here.
        TlkJSONnull notAPair;
        QCOMPARE(obj.AddItem(&notAPair), -1);
        TlkJSONnull outside;
        QVERIFY(!list.SetItem(3, &outside));
        QCOMPARE(obj.ItemCount(), 0);
    }

    void ownership()
    {
        // Declared outside the block so that it still exists when the list is destroyed. By then
        // the list holds 4, 2 and the object with 5; freed backwards, this adds 5, 2, 4 to the
        // earlier 1 and 3.
        QList<int> freed;
        {
            TKXSONList list;
            list.AddItem(new TTracked(&freed, 1));
            list.AddItem(new TTracked(&freed, 2));
            auto *obj = new TKXJSON;
            obj->AddMember("t", new TTracked(&freed, 3));
            list.AddItem(obj);
            // The replaced element is freed at once, not when the list ends.
            list.SetItem(0, new TTracked(&freed, 4));
            QCOMPARE(freed, QList<int>({1}));
            obj->SetItem(0, new TTracked(&freed, 5)); // a plain value replaces the pair's value
            QCOMPARE(freed, QList<int>({1, 3}));
            // Replacing the value keeps the pair, and with it the name.
            QCOMPARE(obj->ItemName(0), QStringLiteral("t"));
        }
        // Freed from the last to the first.
        QCOMPARE(freed, QList<int>({1, 3, 5, 2, 4}));
    }

    // Owned values: taken ones belong to the container, refused ones are
    // freed at once instead of staying with the caller.
    void ownedValuesAreTakenOrFreed()
    {
        QList<int> freed;
        {
            TKXJSON obj;
            // An object accepts only pairs. The refused value is already destroyed when the call
            // returns, so the caller has nothing left to free.
            QCOMPARE(obj.AddItem(std::make_unique<TTracked>(&freed, 1)), -1); // no pair
            QCOMPARE(obj.Append(std::make_unique<TTracked>(&freed, 2)), nullptr);
            QCOMPARE(freed, QList<int>({1, 2}));
            // A null value adds no pair, not even an empty one under that name.
            QCOMPARE(obj.AppendMember("n", std::unique_ptr<TTracked>()), nullptr);
            QCOMPARE(obj.ItemCount(), 0);

            // The returned pointer has the type of the value passed in and is only borrowed: the
            // object owns the list from here on.
            auto *list = obj.AppendMember("l", std::make_unique<TKXSONList>());
            QCOMPARE(obj.Member("l"), list);
            TTracked *taken = list->Append(std::make_unique<TTracked>(&freed, 3));
            QCOMPARE(list->GetItem(0), taken);
            QCOMPARE(list->AddItem(std::make_unique<TTracked>(&freed, 4)), 1);
            QCOMPARE(list->AddItem(std::unique_ptr<TKXCustomJSON>()), -1);
            QCOMPARE(generate(&obj), QByteArray(R"({"l":[null,null]})"));
            QCOMPARE(freed, QList<int>({1, 2}));
        }
        // The list is destroyed with the object and frees its elements from last to first, hence 4
        // before 3.
        QCOMPARE(freed, QList<int>({1, 2, 4, 3}));
    }

    // Values given to the containers deep inside a parsed document are
    // freed with it, whichever way they came in.
    void valuesAddedDeepInsideParsedDocumentAreFreed_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QByteArray>("text");
        // The text is the expected document after the change; the starting document is the same
        // for every row.
        QTest::newRow("appended to a list") << 0 << QByteArray(R"({"a":[1,{"b":"x"},"y",2,null]})");
        QTest::newRow("replacing a list element") << 1 << QByteArray(R"({"a":[{"b":"x"},2,"y",2]})");
        QTest::newRow("replacing a pair's value") << 2 << QByteArray(R"({"a":[1,{"b":"z"},"y",2]})");
        QTest::newRow("new pair of an object") << 3 << QByteArray(R"({"a":[1,{"b":"x","t":"z"},"y",2]})");
        QTest::newRow("text of a string") << 4 << QByteArray(R"({"a":[1,{"b":"x"},"neu",2]})");
    }

    void valuesAddedDeepInsideParsedDocumentAreFreed()
    {
        QFETCH(int, way);
        QFETCH(QByteArray, text);
        QList<int> freed;
        auto doc = parse(R"({"a":[1,{"b":"x"},"y",2]})");
        QVERIFY(doc);
        auto *list = static_cast<TlkJSONcustomlist *>(doc->Member("a"));
        // Borrowed from the document and valid only as long as element 1 of the list is neither
        // replaced nor deleted.
        auto *inner = static_cast<TKXJSON *>(list->GetItem(1));
        // A tracked value shows the freeing; a plain one the text.
        switch (way) {
        case 0:
            // The list grows from 4 to 6 elements. Deleting index 4 removes the number and moves
            // value 1 there; the second delete removes value 1 and value 2 takes its place,
            // leaving one null at the end.
            list->AddItem(new TlkJSONnumber(2));
            list->AddItem(new TTracked(&freed, 1));
            list->DeleteItem(4);
            list->AddItem(new TTracked(&freed, 2));
            list->DeleteItem(4);
            break;
        case 1:
            list->SetItem(0, new TTracked(&freed, 2));
            // Frees the tracked value 2 set just before, which is what the log shows below.
            list->SetItem(0, new TKXJSON);
            static_cast<TKXJSON *>(list->GetItem(0))->SetMemberText("b", QStringLiteral("x"));
            // Frees the object that inner points to, so inner must not be used after this line.
            list->SetItem(1, new TlkJSONnumber(2));
            break;
        case 2:
            inner->SetItem(0, new TlkJSONstring(QStringLiteral("z")));
            break;
        case 3:
            inner->SetMemberText("t", QStringLiteral("z"));
            break;
        case 4:
            // Changes the existing string in place; the list element itself is not replaced.
            list->GetItem(2)->SetValue(QStringLiteral("neu"));
            break;
        }
        QCOMPARE(generate(doc.get()), text);
        if (way == 0) {
            // Value 3 stands behind value 2, so destroying the document logs 3 before 2, after the
            // 1 from the delete above.
            list->AddItem(new TTracked(&freed, 3));
            doc.reset();
            QCOMPARE(freed, QList<int>({1, 3, 2}));
        } else if (way == 1) {
            QCOMPARE(freed, QList<int>({2}));
        }
    }

    // The texts of a parsed document stay whole when it is changed.
    void parsedTextsOutliveChanges()
    {
        auto doc = parse(R"({"Parts":[{"Unit":"m2","Text":"Mauerwerk"},{"Unit":"m2","Text":"Putz"}]})");
        QVERIFY(doc);
        TKXCustomJSON *parts = doc->Member("Parts");
        const QString unit = parts->GetItem(0)->MemberText("Unit");
        // Both parts hold the same unit text. Changing one must not reach the other, even if
        // parsed texts share storage.
        parts->GetItem(1)->SetMemberText("Unit", QStringLiteral("Stk"));
        QCOMPARE(parts->GetItem(0)->MemberText("Unit"), QStringLiteral("m2"));
        QCOMPARE(parts->GetItem(1)->MemberText("Unit"), QStringLiteral("Stk"));
        // Taken before the document is destroyed and read afterwards, so the variant must not
        // depend on the document's memory.
        const QVariant text = parts->GetItem(1)->Member("Text")->GetValue();
        doc.reset();
        QCOMPARE(unit, QStringLiteral("m2"));
        QCOMPARE(text.toString(), QStringLiteral("Putz"));
    }

    void setItemWithPairReindexes()
    {
        const auto doc = parse(R"({"a":1,"b":2})");
        auto *obj = static_cast<TKXJSON *>(doc.get());
        // A pair replaces name and value together, unlike a plain value, which keeps the old name.
        // The index must forget a and learn z.
        QVERIFY(obj->SetItem(0, new TlkJSONobjectmethod(QStringLiteral("z"), new TlkJSONnumber(9))));
        QVERIFY(!obj->Member("a"));
        QCOMPARE(obj->MemberInt("z"), 9);
        QCOMPARE(generate(obj), QByteArray(R"({"z":9,"b":2})"));
    }

    // The name index against a plain search over many names, duplicates
    // and names differing only in case included.
    void nameIndexMatchesLinearSearch()
    {
        // The fixed seed makes every run use the same names, so a failure can be repeated.
        QRandomGenerator rng(17);
        TKXJSON obj;
        QStringList names;
        for (int i = 0; i < 3000; ++i) {
            QString name;
            // The upper bound is exclusive, so names have 1 to 3 letters. Eight letters give 8 +
            // 64 + 512 = 584 possible names, and 3000 draws are certain to contain duplicates.
            const int len = rng.bounded(1, 4);
            for (int k = 0; k < len; ++k)
                name += QChar(u"aAbBäÄ€z"[rng.bounded(8)]);
            names.append(name);
            // AddMember does not replace a member of the same name, so every draw adds a pair
            // whose value is its position.
            obj.AddMember(name, new TlkJSONnumber(i));
        }
        for (int i = 0; i < names.size(); ++i) {
            // For duplicate names the first pair added counts. indexOf respects case, so a and A
            // must be kept apart by the index too.
            const int first = names.indexOf(names[i]);
            QCOMPARE(obj.Member(names[i])->GetValue().toInt(), first);
        }
        // Longer than any name drawn, so it cannot be present by chance.
        QVERIFY(!obj.Member("zzzzz"));
        QVERIFY(!obj.Member(""));
    }

    void generalNumberText()
    {
        QCOMPARE(GeneralNumberText(2.5), QStringLiteral("2,5"));
        QCOMPARE(GeneralNumberText(-0.0001), QStringLiteral("-0,0001"));
        // Small numbers switch to the exponent form between 0.0001, still written out above, and
        // 0.00001.
        QCOMPARE(GeneralNumberText(1e-5), QStringLiteral("1E-5"));
        // With 16 digits the number no longer fits the plain form; the 15 digits below still do.
        QCOMPARE(GeneralNumberText(1e15), QStringLiteral("1E15"));
        QCOMPARE(GeneralNumberText(123456789012345.0), QStringLiteral("123456789012345"));
        // Infinity has no JSON number form and is written as 0.
        QCOMPARE(GeneralNumberText(std::numeric_limits<double>::infinity()), QStringLiteral("0"));
        char buf[kGeneralNumberMax];
        // The largest and smallest magnitudes have the longest exponents, and the negative ones
        // add a sign. The result must stay below the buffer size for all of them.
        const long double extremes[] = {std::numeric_limits<long double>::max(), -std::numeric_limits<long double>::max(),
                                        std::numeric_limits<long double>::denorm_min(), -1.0e-4931L};
        for (long double v : extremes)
            QVERIFY(FormatGeneralNumber(v, buf) < kGeneralNumberMax);
    }
};

QTEST_GUILESS_MAIN(TestKXJSON)
#include "test_UKXJSON.moc"
