#include "memory/UMemoryWait.h"

#include "memory/UDBBind.h"
#include "ui/dialogs/UEnterClicks.h"

#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

struct TMemoryLockWait::TState {
    QPointer<QWidget> Owner;
    QPointer<QDialog> Window;
    QLabel *Label = nullptr;
    bool Stopped = false;
    // Hides the window once the memory stops asking: it fires at the first
    // event processing after a wait, which is the next wait's (where it is
    // stopped first) or the one after the memory is done.
    QTimer Done;

    void show(const QString &text)
    {
        if (!Window) {
            Window = new QDialog(Owner);
            Window->setObjectName(kWindowName);
            Window->setWindowTitle(QStringLiteral("Kalkulation"));
            Window->setWindowModality(Qt::ApplicationModal);
            Window->setAttribute(Qt::WA_DeleteOnClose, false);
            auto *layout = new QHBoxLayout(Window);
            Label = new QLabel(Window);
            Label->setObjectName(kLabelName);
            Label->setWordWrap(true);
            auto *stop = new QPushButton(QStringLiteral("Nicht mehr warten"), Window);
            stop->setObjectName(kButtonName);
            ClickOnEnter(stop);
            layout->addWidget(Label, 1);
            layout->addWidget(stop);
            // The button, Escape and the close box all stop the wait.
            QObject::connect(stop, &QPushButton::clicked, Window, &QDialog::reject);
            QObject::connect(Window, &QDialog::rejected, Window, [this] { Stopped = true; });
        }
        Label->setText(text);
        if (!Window->isVisible()) {
            Stopped = false;
            Window->show();
            Window->raise();
        }
    }

    void hide()
    {
        if (Window && Window->isVisible())
            Window->hide();
        Stopped = false;
    }

    // One slice of the wait: paint and answer, then say whether to go on.
    bool wait(const QString &text)
    {
        Done.stop();
        show(text);
        if (!Stopped) {
            QEventLoop loop;
            QTimer::singleShot(TDBBind::kLockSliceMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const bool goOn = !Stopped;
        if (goOn)
            Done.start(0);
        else
            hide();
        return goOn;
    }
};

TMemoryLockWait::TMemoryLockWait(TDBBind &memory, QWidget *owner)
    : QObject(owner), m_state(std::make_shared<TState>())
{
    m_state->Owner = owner;
    m_state->Done.setSingleShot(true);
    connect(&m_state->Done, &QTimer::timeout, this, [state = m_state.get()] { state->hide(); });
    memory.SetLockWait([weak = std::weak_ptr<TState>(m_state)](const QString &text) {
        const std::shared_ptr<TState> state = weak.lock();
        return state ? state->wait(text) : true;
    });
}

TMemoryLockWait::~TMemoryLockWait()
{
    if (m_state->Window)
        delete m_state->Window.data();
}
