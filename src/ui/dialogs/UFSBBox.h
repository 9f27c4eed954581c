#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class THTMLabel;

// Turns a message into the box's markup: CR LF and <BR> in any case become
// line breaks, leading empty lines vanish, and a text of more than 21 lines
// shows its first 21 lines, a line of dots and its last line.
QString TextToBoxMarkup(const QString &text);

// The program's own box for every message and yes/no question.
class TFSB_BOX : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Message, Question };

    TFSB_BOX(Kind kind, const QString &text, const QString &helpText, const QString &caption);

    THTMLabel *HTMLabel;       // the message
    QWidget *QuestionBar;
    QPushButton *BtnYes;       // "Ja"
    QPushButton *BtnNo;        // "Nein"
    QWidget *MessageBar;
    QPushButton *BtnClose;     // "Schließen"
    QPushButton *BtnHelp;      // "Hilfe" of the visible bar
    QWidget *HelpArea;
    THTMLabel *HelpLabel;

    Kind kind() const { return m_kind; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeBar(const QString &iconName, QPushButton **help);
    void showHelp();
    void layoutBox();
    void linkFollowed(bool opened);
    void ClaimFrontLater();

    Kind m_kind;
    QString m_helpText;
    bool m_followingLink = false;
    int m_helpHeight = 0;
    int m_maxHeight = 0; // 70 % of the screen height
};

// A message with a "Schließen" button; blocks until it is closed.
void ShowMessageBox(const QString &text, const QString &helpText = QString(), const QString &caption = QString());

// The answer a question's box has the focus on, so Enter gives it.
enum class TDefaultAnswer { Yes, No };

// A question with "Ja" and "Nein"; true exactly when the user answered "Ja".
// A question whose "Ja" destroys something passes TDefaultAnswer::No.
bool AskQuestion(const QString &text, const QString &helpText = QString(), const QString &caption = QString(),
                 TDefaultAnswer answer = TDefaultAnswer::Yes);
