#pragma once
// The event-source object /TolvaneE. Its methods (interface
// org.quenby.Tolvane.ITolvaneE) raise its events as D-Bus signals (interface
// org.quenby.Tolvane.ITolvaneEEvents) to whoever listens: OnGetFile raises
// OnGetFile, OnBeforeSendLine raises OnBeforeSendLine with the line;
// AfterReceive and AfterSend do nothing. The system's own transfers raise
// none of these events. A signal nobody listens to is simply dropped.

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QObject>

namespace tolvane::automation {

class EventsSource;

// The events, as signals.
class EventsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenby.Tolvane.ITolvaneEEvents")
public:
    explicit EventsAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

Q_SIGNALS:
    void OnGetFile();
    void OnBeforeSendLine(const QDBusVariant& Line);

    friend class EventsMethodsAdaptor;
};

// The methods that raise them.
class EventsMethodsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenby.Tolvane.ITolvaneE")
public:
    EventsMethodsAdaptor(QObject* parent, EventsAdaptor& events)
        : QDBusAbstractAdaptor(parent), events_(events)
    {
    }

public Q_SLOTS:
    void AfterReceive() {}
    void AfterSend() {}
    void OnGetFile() { Q_EMIT events_.OnGetFile(); }
    // Raises the event with the line and returns the line, as a by-reference
    // parameter comes back.
    QDBusVariant OnBeforeSendLine(const QDBusVariant& Line)
    {
        Q_EMIT events_.OnBeforeSendLine(Line);
        return Line;
    }

private:
    EventsAdaptor& events_;
};

// The object registered at /TolvaneE with both interfaces.
class EventsSource : public QObject {
    Q_OBJECT
public:
    explicit EventsSource(QObject* parent = nullptr)
        : QObject(parent), events_(new EventsAdaptor(this)), methods_(new EventsMethodsAdaptor(this, *events_))
    {
    }

private:
    EventsAdaptor* events_;
    EventsMethodsAdaptor* methods_;
};

}  // namespace tolvane::automation
