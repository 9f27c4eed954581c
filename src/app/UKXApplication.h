#pragma once

#include <QApplication>

// The program's application object. Its last-resort guard: an exception that
// a slot or an event handler lets escape is caught before it reaches Qt's
// event loop, told to the user in the program's message box, and the program
// goes on. Errors the code expects are handled where they happen; this guard
// is for the ones it did not expect.
class TKXApplication : public QApplication {
    Q_OBJECT

public:
    TKXApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The German text of the box for an escaped error; reason empty when the
    // error carried none.
    static QString EscapedErrorText(const QString &reason);

private:
    void reportEscaped(const QString &reason);
    void showPending();

    QStringList m_pending; // reasons not yet shown
    QString m_current;     // the reason the open box shows
    bool m_showing = false;
};
