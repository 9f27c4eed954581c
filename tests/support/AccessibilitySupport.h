#pragma once

// Accessibility in tests. On the offscreen platform nothing turns Qt's
// accessibility on, so QAccessible::isActive() stays false and events never
// reach an update handler. This switches it on the way a screen reader's
// bridge does, for the lifetime of the object, and records the events.

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kxtest {

struct AccessibleEventRecord {
    QAccessible::Event type;
    QPointer<QObject> object;
    int child;
    QString value; // the new value of a value change
};

class AccessibilityOn {
public:
    AccessibilityOn();
    ~AccessibilityOn();
    AccessibilityOn(const AccessibilityOn &) = delete;
    AccessibilityOn &operator=(const AccessibilityOn &) = delete;

    // Events seen since the start or the last clear, oldest first.
    static QList<AccessibleEventRecord> &events();
    static QList<AccessibleEventRecord> eventsOf(QAccessible::Event type, const QObject *object = nullptr);
    static void clear() { events().clear(); }
};

} // namespace kxtest
