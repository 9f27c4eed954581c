#pragma once

// Shared by the window tests of the memory: a sheet with the calculation
// sheet's columns, calculation items, and answering modal windows.

#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace memtest {

inline const QStringList &componentFields()
{
    return TDBBind::ComponentMembers();
}

// The calculation sheet's columns that the memory reads and writes.
inline std::unique_ptr<TDataGrid> makeSheet(int rows)
{
    auto sheet = std::make_unique<TDataGrid>();
    TDataGridColumns &columns = sheet->Columns();
    columns.Clear();
    for (const char *f : {"TColumn-1", "Position", "Description1", "Quantity", "Unit"})
        columns.Add()->SetFieldName(QString::fromUtf8(f));
    for (const QString &f : componentFields()) {
        TColumn *c = columns.Add();
        c->SetFieldName(f);
        c->SetWidth(f.startsWith(QLatin1String("INT_")) ? -1 : 60);
    }
    columns.Add()->SetFieldName(QStringLiteral("PRICE"));
    sheet->SetRowCount(rows + 1);
    return sheet;
}

// A calculation item whose component members are name=value pairs; members
// not named are missing.
inline QString itemText(const QList<std::pair<QString, QString>> &members)
{
    TKXJSON item;
    for (const auto &[name, value] : members)
        item.SetMemberText(name, value);
    return TKXJSONText::GenerateText(&item);
}

// Runs action on the first visible modal window of type T, polling the event
// loop of whoever shows it. Gives up after timeoutMs; deleting the returned
// timer gives up at once.
template <class T>
QTimer *onModal(std::function<void(T *)> action, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(w);
        if (QTest::currentTestFailed() && w->isVisible())
            w->reject(); // never leave a failed test hanging in the modal loop
    });
    timer->start();
    return timer;
}

} // namespace memtest
