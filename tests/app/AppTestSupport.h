#pragma once

// Helpers of the window tests: order documents, answering the program's
// boxes, reading back the calculation file, the main window with a real
// memory.

#include "ModalSupport.h"
#include "TestSupport.h"
#include "app/UHostWait.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "app/USheetUndo.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"
#include "ui/dialogs/UDataGridFind.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"
#include "ui/dialogs/UIPopup.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPushButton>
#include <QSizeGrip>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

namespace kxtest {

// One part of an order document as the host sends it. Name only what a test
// is about: part({.row = 1, .pos = "01", .desc = "Mauerwerk", .price = 10}).
struct OrderPart {
    QJsonValue row = QJsonValue::Undefined; // "Row"; left out when undefined
    QString typ = {};                       // "TypLine": empty for a priced position
    QString pos = {};
    QString desc = {};
    double qty = 1;
    QString unit = QStringLiteral("m²");
    double price = 0;
    QString user = {};
    QString longText = {};
};

inline QJsonObject part(const OrderPart &p)
{
    QJsonObject o{{"TypLine", p.typ},  {"Position", p.pos}, {"Description1", p.desc}, {"Quantity", p.qty},
                  {"Unit", p.unit},    {"Price", p.price},  {"User", p.user},         {"LongText", p.longText}};
    if (!p.row.isUndefined())
        o.insert("Row", p.row);
    return o;
}

// The order's own members around its parts.
struct OrderHead {
    QString luid = QStringLiteral("ORDER-4711");
    QString printName = QStringLiteral("Neubau EFH");
    std::optional<QStringList> addresses = {}; // "Adress": left out unless given
};

// An order document with one order holding parts.
inline QJsonObject order(const QJsonArray &parts, const OrderHead &head = {})
{
    QJsonObject o{{"LUID", head.luid}, {"PrintName", head.printName}, {"Parts", parts}};
    if (head.addresses) {
        QJsonArray adress;
        for (const QString &a : *head.addresses)
            adress.append(QJsonObject{{"AdressSmart", a}});
        o.insert("Adress", adress);
    }
    return QJsonObject{{"Order", QJsonArray{o}}};
}

inline QByteArray orderBytes(const QJsonArray &parts, const OrderHead &head = {})
{
    return QJsonDocument(order(parts, head)).toJson();
}

// Answers boxes as they show: questions "Ja" (as many as given, then "Nein"),
// or from a list of answers in order (missing ones "Nein"); messages
// "Schließen". Keeps every text, the questions' apart, and the role a screen
// reader is told of each box.
struct BoxAnswers {
    int yes = 0;
    QList<bool> answers;
    bool fromList = false;
    QStringList texts;
    QStringList questions;
    QList<QAccessible::Role> roles;
    QTimer timer;

    explicit BoxAnswers(int yesCount = 0) : yes(yesCount) { start(); }
    explicit BoxAnswers(QList<bool> inOrder) : answers(std::move(inOrder)), fromList(true) { start(); }

private:
    void start()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->HTMLabel->html();
            if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box))
                roles << a->role();
            if (box->kind() == TFSB_BOX::Kind::Question) {
                questions << box->HTMLabel->html();
                const bool answer = fromList ? !answers.isEmpty() && answers.takeFirst() : yes-- > 0;
                (answer ? box->BtnYes : box->BtnNo)->click();
            } else {
                box->BtnClose->click();
            }
        });
        timer.start(20);
    }
};

// A component of a window by its name, as user interface tools find it.
template <class T>
T *component(const QObject *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("The window has no component \"%s\".", name);
    return found;
}

// The main window's components.
inline TDataGrid &sheetOf(const TLiveImportFrm *window)
{
    return *component<TDataGrid>(window, "DG");
}
inline QPushButton *buttonOf(const TLiveImportFrm *window, const char *name)
{
    return component<QPushButton>(window, name);
}

// Types text key by key as the user does: a grid opens its in-place editor
// on the first key and passes the keys on.
inline void typeKeys(QWidget *target, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(target, c.toLatin1());
}

// The user types text into the cell of field in row.
inline void typeIntoSheet(TDataGrid &sheet, const QString &field, int row, const QString &text)
{
    sheet.SetRow(row);
    sheet.SetCol(sheet.FieldIndex(field));
    typeKeys(&sheet, text);
}

// The wages of the calculation file's first item; empty when there is none.
inline QString calcFileWages(const QString &path)
{
    const auto doc = LoadCalcFile(path);
    const TlkJSONcustomlist *items = CalcItems(doc.get());
    return items && items->ItemCount() > 0 ? ReadCalcItem(items->GetItem(0)).Value(CalcMembers::Loehne) : QString();
}

// The main window on an order served by the real substitute service, with a
// real calculation memory in the order's data folder as the program's memory.
struct MemoryWindowSession {
    IsolatedRuntime runtime;
    QTemporaryDir folder;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<TDBBind> memory;
    std::unique_ptr<TLiveImportFrm> window;

    QString dataDir() const { return folder.filePath("data"); }
    // Where the service puts the documents handed back to the host.
    QString receivedDir() const { return folder.filePath("received"); }

    MemoryWindowSession() : memory(std::make_unique<TDBBind>()) {}
    ~MemoryWindowSession()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    MemoryWindowSession(const MemoryWindowSession &) = delete;
    MemoryWindowSession &operator=(const MemoryWindowSession &) = delete;

    // The calculation stored by an earlier order for description.
    void store(const QString &description, const QString &wages, const QString &materials)
    {
        memory->OpenMemory(dataDir());
        TKXJSON item;
        item.SetMemberText(SheetFields::Time, "30");
        item.SetMemberText(SheetFields::Loehne, wages);
        item.SetMemberText(SheetFields::IntLoehne, "");
        item.SetMemberText(SheetFields::Stoffe, materials);
        memory->StoreCalculation("EARLIER", description, TKXJSONText::GenerateText(&item));
    }

    // Starts the service on orderDoc and opens the window, active once its
    // bootstrap finished.
    bool open(const QJsonObject &orderDoc, bool canPost = true)
    {
        const QString orderFile = folder.filePath("order.json");
        writeFile(orderFile, QJsonDocument(orderDoc).toJson());
        QDir().mkpath(dataDir());
        service = std::make_unique<ServiceProcess>(
            QStringList{"--order", orderFile, "--data", dataDir(), "--can-post", canPost ? "1" : "0", "--received",
                        receivedDir()});
        if (!service->start())
            return false;
        window = std::make_unique<TLiveImportFrm>(folder.path(), memory.get());
        QSignalSpy finished(window.get(), &TLiveImportFrm::bootstrapFinished);
        window->show();
        return finished.wait(20000) && activate(window->windowHandle());
    }

    TDataGrid &sheet() const { return sheetOf(window.get()); }
    TSheetUndo &undo() const { return *component<TSheetUndo>(window.get(), "FUndo"); }
    QString cell(const QString &field, int row) const { return sheet().Cells(sheet().FieldIndex(field), row); }
};

} // namespace kxtest
