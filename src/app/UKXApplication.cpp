#include "app/UKXApplication.h"

#include "text/UErrors.h"
#include "text/UTextUtil.h"
#include "ui/dialogs/UFSBBox.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <exception>

TKXApplication::TKXApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    UseGermanNumbersWithoutLocale();
}

bool TKXApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const EKXError &e) {
        reportEscaped(e.message());
    } catch (const std::exception &e) {
        reportEscaped(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportEscaped(QString());
    }
    return false;
}

QString TKXApplication::EscapedErrorText(const QString &reason)
{
    const QString why = reason.trimmed().isEmpty() ? QStringLiteral("unbekannt") : reason.trimmed().toHtmlEscaped();
    return QStringLiteral("<b>Die letzte Aktion wurde wegen eines unerwarteten Fehlers abgebrochen.</b><br>"
                          "Die Kalkulation läuft weiter. Bitte prüfen Sie, ob die Aktion ausgeführt wurde, "
                          "und wiederholen Sie sie gegebenenfalls.<br><br>Grund: %1")
        .arg(why);
}

void TKXApplication::reportEscaped(const QString &reason)
{
    qWarning("Unerwarteter Fehler abgefangen: %s", qPrintable(reason));
    // An error that repeats (a paint that fails again behind the box) is
    // told once.
    if ((m_showing && reason == m_current) || m_pending.contains(reason))
        return;
    m_pending << reason;
    // The box opens from the event loop once the failed event is unwound,
    // not inside the dispatch that threw; errors while one is open wait.
    if (!m_showing && m_pending.size() == 1)
        QMetaObject::invokeMethod(this, &TKXApplication::showPending, Qt::QueuedConnection);
}

void TKXApplication::showPending()
{
    if (m_showing)
        return;
    m_showing = true;
    // The box has no owner window; the keyboard goes back to the window the
    // user was working in, as the box leaves it.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    while (!m_pending.isEmpty()) {
        m_current = m_pending.takeFirst();
        ShowMessageBox(EscapedErrorText(m_current), QString(), QStringLiteral("Kalkulation"));
    }
    m_current.clear();
    m_showing = false;
    if (previous && previous->isVisible())
        previous->activateWindow();
}
