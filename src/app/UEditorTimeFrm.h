#pragma once

#include "app/UEditorFrm.h"

// The component editor of the time allowance: lines of description and
// minutes, summed to whole minutes.
class TEditorTimeFrm : public TEditorFrm {
    Q_OBJECT

public:
    explicit TEditorTimeFrm(QWidget *owner = nullptr);

    void UpdateSum() override;

    // The minutes of a time cell: blank runs become one blank, blanks and
    // control characters at both ends go; anything but a whole decimal
    // number counts as 0.
    static qint64 Minutes(const QString &cell);

protected:
    void DefineColumns() override;
};
