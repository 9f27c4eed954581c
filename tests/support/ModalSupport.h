#pragma once

// Answering the program's modal windows from a window test: the action runs
// inside the modal loop of whoever shows the window.

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace kxtest {

// Runs action on the first visible modal window of type T, polling the event
// loop of whoever shows it. Gives up after timeoutMs; deleting the returned
// timer gives up at once. A window that a failed test left open is closed,
// so the test cannot hang in its modal loop.
template <class T>
QTimer *onModal(std::function<void(T *)> action, int timeoutMs = 10000)
{
    // Often enough that a test does not wait, rare enough not to load the loop.
    constexpr int kPollMs = 5;
    auto *timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline] {
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // Act only once the dialog has the keyboard, as a user would: keys sent
        // earlier would reach the window underneath.
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w || !w->isVisible() || !w->isActiveWindow())
            return;
        timer->stop();
        timer->deleteLater();
        action(w);
        if (QTest::currentTestFailed() && w->isVisible())
            w->reject();
    });
    timer->start();
    return timer;
}

} // namespace kxtest
