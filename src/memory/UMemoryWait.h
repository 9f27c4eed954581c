#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QWidget;
class TDBBind;

// The window's side of the memory's lock wait: while another workstation or
// process holds the table, the memory asks between its attempts, and this
// lets the windows paint and answer meanwhile, shows what is awaited in a
// small window over the owner with a button to stop waiting, and says so to
// the memory. Input goes to that window only, so no other action starts on
// the half-done one. Lives as long as its owner; the memory may outlive it
// (the wait then does nothing).
class TMemoryLockWait : public QObject {
    Q_OBJECT

public:
    TMemoryLockWait(TDBBind &memory, QWidget *owner);
    ~TMemoryLockWait() override;

    // Object names of the wait window and its parts, as tests find them.
    static inline const QString kWindowName = QStringLiteral("MemoryWait");
    static inline const QString kLabelName = QStringLiteral("MemoryWaitLabel");
    static inline const QString kButtonName = QStringLiteral("BtnStopWaiting");

private:
    struct TState;
    std::shared_ptr<TState> m_state;
};
