/*
 * Collects Qt's accessibility updates in one process-wide list while an AccessibilityOn object
 * lives. Construction empties the list, installs record as the update handler and then activates
 * the platform; destruction takes these steps back. Handler and list are shared, so keep one
 * instance at a time: destroying either of two would remove the handler and clear the events for
 * both.
 */
#include "AccessibilitySupport.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace kxtest {

namespace {

void record(QAccessibleEvent *event)
{
    QString value;
    // The downcast is valid just for this event type; other events are recorded with an empty
    // value.
    if (event->type() == QAccessible::ValueChanged)
        value = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
    AccessibilityOn::events().append({event->type(), event->object(), event->child(), value});
}

void setPlatformActive(bool active)
{
    if (QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = integration->accessibility())
            accessibility->setActive(active);
}

} // namespace

AccessibilityOn::AccessibilityOn()
{
    clear();
    QAccessible::installUpdateHandler(record);
    setPlatformActive(true);
}

AccessibilityOn::~AccessibilityOn()
{
    setPlatformActive(false);
    QAccessible::installUpdateHandler(nullptr);
    clear();
}

QList<AccessibleEventRecord> &AccessibilityOn::events()
{
    static QList<AccessibleEventRecord> seen;
    return seen;
}

QList<AccessibleEventRecord> AccessibilityOn::eventsOf(QAccessible::Event type, const QObject *object)
{
    QList<AccessibleEventRecord> out;
    for (const AccessibleEventRecord &e : events())
        if (e.type == type && (!object || e.object == object))
            out << e;
    return out;
}

} // namespace kxtest
