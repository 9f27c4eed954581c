#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class TExchangeControl;

// The strip the main window shows while it waits for the host: which command
// it waits for, which attempt, and a button to stop waiting. The exchange runs
// on a worker thread, so the window keeps painting however long the host
// stays silent; the widgets given to SetBlockedWidgets take no input meanwhile.
class THostWait : public QFrame {
    Q_OBJECT

public:
    explicit THostWait(QWidget *parent);
    ~THostWait() override;

    // ReadIPCValueSync and WriteIPCValueASync behind the strip. Once the user
    // gave up, every further command ends unanswered at once until Reset.
    QString Read(const QString &command);
    bool Write(const QString &data, int index, const QString &command);
    // The last Write reached the host whole at least once, even if no answer
    // confirmed it.
    bool LastWriteDelivered() const { return m_lastWriteDelivered; }

    // Reads a file the host handed over, retrying while the host or a virus
    // scanner still holds it, on a worker thread like the host's commands:
    // the window paints, the strip says what is awaited and the user may
    // stop waiting. Empty with error set when it cannot be read, or when the
    // user stopped waiting.
    QByteArray ReadHandedOverFile(const QString &path, QString *error);
    // The strip's word for that wait.
    static inline const QString kHandedOverFile = QStringLiteral("Auftragsdatei");

    // A new action of the user: the host is asked again.
    void Reset() { m_gaveUp = false; }
    // What the button does: the current command ends unanswered.
    void GiveUp();
    bool GaveUp() const { return m_gaveUp; }
    bool Waiting() const { return m_control != nullptr; }

    void SetBlockedWidgets(const QList<QWidget *> &widgets) { m_blocked = widgets; }

    QLabel *Label;
    QPushButton *BtnGiveUp; // "Nicht mehr warten"

    // The strip appears only when an answer takes longer than this, so quick
    // answers do not make the window flicker.
    static constexpr int kShowAfterMs = 300;
    static constexpr int kRefreshMs = 100;

    // The text for a command and attempt, in the user's words, not the
    // protocol's ("OUTDATA", 2 gives
    // Warte auf Tarvex: Preise übergeben, Versuch 2 von 3 …).
    static QString WaitText(const QString &command, int attempt);
    // What a command does, in the user's words.
    static QString CommandWords(const QString &command);

signals:
    // The strip became visible for a command.
    void waitShown(const QString &command);

protected:
    void keyPressEvent(QKeyEvent *event) override; // Escape gives up

private:
    void Run(const QString &command, const std::function<void(TExchangeControl &)> &work);
    void Block(bool block);

    TExchangeControl *m_control = nullptr;
    bool m_gaveUp = false;
    bool m_lastWriteDelivered = false;
    QList<QWidget *> m_blocked;
    QPointer<QWidget> m_focusBefore;
};
