#pragma once

// Helpers of the window tests: answering the program's boxes, reading back
// the calculation file.

#include "json/UCalcDocument.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace kxtest {

// Answers boxes as they show: questions "Ja" (as many as given, then "Nein"),
// messages "Schließen"; keeps every text.
struct BoxAnswers {
    int yes;
    QStringList texts;
    QTimer timer;

    explicit BoxAnswers(int yesCount = 0) : yes(yesCount)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->HTMLabel->html();
            if (box->kind() == TFSB_BOX::Kind::Question)
                (yes-- > 0 ? box->BtnYes : box->BtnNo)->click();
            else
                box->BtnClose->click();
        });
        timer.start(20);
    }
};

// The wages of the calculation file's first item; empty when there is none.
inline QString calcFileWages(const QString &path)
{
    const auto doc = LoadCalcFile(path);
    const TlkJSONcustomlist *items = CalcItems(doc.get());
    return items && items->ItemCount() > 0 ? ReadCalcItem(items->GetItem(0)).Value(CalcMembers::Loehne) : QString();
}

} // namespace kxtest
