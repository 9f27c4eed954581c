/*
 * Runs each exchange with the host, and the reading of a handed-over file, on a worker thread
 * while a local event loop keeps the window painting. Read, Write and ReadHandedOverFile give
 * their work to Run, which publishes its TExchangeControl through m_control so that GiveUp can
 * reach the worker. A timer shows the strip and disables the blocked widgets once the wait gets
 * long; when the loop is left, a scope guard joins the worker and undoes both. Giving up lasts:
 * later commands return at once until the flag is reset.
 */
#include "app/UHostWait.h"

#include "files/AFileUtil.h"
#include "host/UClientCommon.h"
#include "text/UErrors.h"
#include "ui/dialogs/UEnterClicks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

const QString kGaveUpReading = QStringLiteral("Sie haben das Warten auf die Auftragsdatei beendet.");

constexpr int kStripMargin = 4;
const QColor kStripColour(255, 244, 206); // a pale yellow: a notice, not an error

} // namespace

THostWait::THostWait(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("HostWait"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kStripColour);
    setPalette(pal);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kStripMargin, kStripMargin, kStripMargin, kStripMargin);
    Label = new QLabel(this);
    Label->setObjectName(QStringLiteral("HostWaitLabel"));
    BtnGiveUp = new QPushButton(QStringLiteral("Nicht mehr warten"), this);
    BtnGiveUp->setObjectName(QStringLiteral("BtnGiveUp"));
    BtnGiveUp->setAutoDefault(false);
    ClickOnEnter(BtnGiveUp);
    layout->addWidget(Label, 1);
    layout->addWidget(BtnGiveUp);
    connect(BtnGiveUp, &QPushButton::clicked, this, &THostWait::GiveUp);
    hide();
}

THostWait::~THostWait() = default;

QString THostWait::CommandWords(const QString &command)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("OFFICEMETRICS"), QStringLiteral("Fensterposition erfragen")},
        {QStringLiteral("GETJSON"), QStringLiteral("Auftrag abholen")},
        {QStringLiteral("DBPATH"), QStringLiteral("Datenordner erfragen")},
        {QStringLiteral("CANPOSTJSON"), QStringLiteral("fragen, ob Preise übernommen werden dürfen")},
        {QStringLiteral("OUTDATA"), QStringLiteral("Preise übergeben")},
    };
    // A command without an entry is shown by its own name.
    return words.value(command, command);
}

QString THostWait::WaitText(const QString &command, int attempt)
{
    if (command == kHandedOverFile)
        return QStringLiteral("Warte auf die Auftragsdatei von Tarvex, Versuch %1 von %2 …")
            .arg(std::max(attempt, 1))
            .arg(kFileRetryAttempts);
    return QStringLiteral("Warte auf Tarvex: %1, Versuch %2 von %3 …")
        .arg(CommandWords(command))
        .arg(std::max(attempt, 1))
        .arg(kExchangeAttempts);
}

void THostWait::GiveUp()
{
    // Set even when nothing is awaited, so the next Run returns without starting a worker.
    m_gaveUp = true;
    if (m_control)
        m_control->GiveUp();
}

QString THostWait::Read(const QString &command)
{
    QString answer;
    // The worker may write to the local answer because Run returns only after joining it. When Run
    // refuses to start, answer stays empty.
    Run(command, [&](TExchangeControl &control) { answer = ReadIPCValueSync(command, {}, &control); });
    return answer;
}

bool THostWait::Write(const QString &data, int index, const QString &command)
{
    bool answered = false;
    // Cleared first, so a write that Run refuses does not report the delivery of an earlier one.
    m_lastWriteDelivered = false;
    Run(command, [&](TExchangeControl &control) {
        answered = WriteIPCValueASync(data, index, command, &control);
        m_lastWriteDelivered = control.Delivered();
    });
    return answered;
}

QByteArray THostWait::ReadHandedOverFile(const QString &path, QString *error)
{
    QByteArray bytes;
    QString why;
    bool read = false;
    Run(kHandedOverFile, [&](TExchangeControl &control) {
        // The retries are counted in the loop below, not inside LoadStreamRetry, so the strip can
        // show each attempt and giving up is noticed between two attempts.
        const TRetryPolicy once{1, 0};
        for (int attempt = 1; attempt <= kFileRetryAttempts && !control.GivenUp(); ++attempt) {
            control.SetAttempt(attempt);
            try {
                LoadStreamRetry(bytes, path, once);
                read = true;
                return;
            } catch (const EKXError &e) {
                why = e.message();
            }
            QThread::msleep(kFileRetrySleepMs);
        }
    });
    // After giving up, the reason of the last failed attempt takes precedence over the give-up
    // text. On success error is left untouched, so the caller must pass it in empty; an empty file
    // then differs from a failed read only by error.
    if (!read && error)
        *error = why.isEmpty() ? kGaveUpReading : why;
    return read ? bytes : QByteArray();
}

void THostWait::Run(const QString &command, const std::function<void(TExchangeControl &)> &work)
{
    if (m_gaveUp || m_control)
        return; // given up, or a command is already awaited (no nesting)
    // Declared before the thread and the guard, because locals are destroyed in reverse order: the
    // guard joins the worker while control still exists.
    TExchangeControl control;
    m_control = &control;
    const std::unique_ptr<QThread> thread(QThread::create([&work, &control] { work(control); }));
    // However the loop is left (an exception out of an event handler too),
    // the worker is stopped and joined before control goes, and the strip
    // no longer counts as waiting.
    const auto ended = qScopeGuard([&] {
        if (!thread->isFinished())
            control.GiveUp(); // the application is ending: do not wait out the host
        thread->wait();
        m_control = nullptr;
        if (isVisible()) {
            hide();
            Block(false);
        }
    });
    QEventLoop loop;
    // The signal comes from the worker thread, so quit is queued to this one. A worker that ends
    // before exec begins still ends the loop.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);

    QElapsedTimer elapsed;
    elapsed.start();
    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    connect(&refresh, &QTimer::timeout, this, [&] {
        // With a tick every 100 ms the first two do nothing and the strip appears at about 300 ms;
        // later ticks only refresh the attempt.
        if (elapsed.elapsed() < kShowAfterMs)
            return;
        Label->setText(WaitText(command, control.Attempt()));
        if (!isVisible()) {
            Block(true);
            show();
            BtnGiveUp->setFocus(Qt::OtherFocusReason);
            emit waitShown(command);
        }
    });
    thread->start();
    refresh.start();
    // Paint and timer events keep running; input reaches only the strip.
    loop.exec();
}

void THostWait::Block(bool block)
{
    if (block) {
        // Noted before the widgets are disabled, since Qt takes the focus away from a disabled
        // widget. A focus outside this window is not remembered, so it is not pulled back here
        // afterwards.
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && window()->isAncestorOf(focus) ? focus : nullptr;
    }
    for (QWidget *w : std::as_const(m_blocked))
        w->setEnabled(!block);
    // Only after enabling, as a disabled widget cannot take the focus. The QPointer is null if the
    // widget was deleted during the wait.
    if (!block && m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void THostWait::keyPressEvent(QKeyEvent *event)
{
    // Outside a wait Escape goes to the base class; GiveUp would otherwise make the following
    // commands end unanswered.
    if (event->key() == Qt::Key_Escape && Waiting()) {
        GiveUp();
        return;
    }
    QFrame::keyPressEvent(event);
}
