/*
 * Serves the properties and the NextLine slot of an object exported on D-Bus, with every accessor
 * taking mutex_ because the object runs on its own thread while the test reads it from the main
 * one. set_program loads lines and resets the position. CurrentLine gives the line at the
 * position, NextLine advances it, and EndOfProgram turns true once it reaches the line count.
 * Writes to CurrentLine and LinePosition are recorded in calls_ in order. VexaroOnBus moves the
 * object to a worker thread, opens a uniquely named connection and registers the object and
 * service name.
 */
#include "support_vexaro_double.h"

#include <QDBusConnectionInterface>
#include <QUuid>

namespace tolvane::test {

QString VexaroDouble::ProgramText() const
{
    std::lock_guard lock(mutex_);
    return program_text_;
}

void VexaroDouble::setProgramText(const QString& v)
{
    std::lock_guard lock(mutex_);
    program_text_ = v;
}

QString VexaroDouble::FileName() const
{
    std::lock_guard lock(mutex_);
    return file_name_;
}

void VexaroDouble::setFileName(const QString& v)
{
    std::lock_guard lock(mutex_);
    file_name_ = v;
}

QString VexaroDouble::CurrentLine() const
{
    std::lock_guard lock(mutex_);
    // value() gives an empty string once the position passes the last line.
    return lines_.value(position_);
}

void VexaroDouble::setCurrentLine(const QString& v)
{
    std::lock_guard lock(mutex_);
    // Only records the write; the program lines stay as they are.
    calls_ << "CurrentLine=" + v;
}

int VexaroDouble::LinePosition() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

void VexaroDouble::setLinePosition(int v)
{
    std::lock_guard lock(mutex_);
    calls_ << QStringLiteral("LinePosition=%1").arg(v);
    position_ = v;
}

int VexaroDouble::ControlKind() const
{
    std::lock_guard lock(mutex_);
    return kind_;
}

bool VexaroDouble::EndOfProgram() const
{
    std::lock_guard lock(mutex_);
    return position_ >= lines_.size();
}

void VexaroDouble::NextLine()
{
    std::lock_guard lock(mutex_);
    ++position_;
}

void VexaroDouble::set_program(const QStringList& lines, int control_kind)
{
    std::lock_guard lock(mutex_);
    lines_ = lines;
    kind_ = control_kind;
    position_ = 0;
}

QStringList VexaroDouble::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

VexaroOnBus::VexaroOnBus(const QString& bus_address, bool object)
    : double_(new VexaroDouble),
      connection_name_(QStringLiteral("vexaro-") + QUuid::createUuid().toString(QUuid::Id128))
{
    double_->moveToThread(&thread_);
    // deleteLater on finished deletes the object on its own thread when the destructor quits it.
    QObject::connect(&thread_, &QThread::finished, double_, &QObject::deleteLater);
    thread_.start();
    QDBusConnection bus = QDBusConnection::connectToBus(bus_address, connection_name_);
    if (!bus.isConnected())
        return;
    if (object &&
        !bus.registerObject(QStringLiteral("/Vexarox"), double_,
                            QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots))
        return;
    // ok_ stays false if connecting or registering the object failed earlier.
    ok_ = bus.registerService(QStringLiteral("org.quenby.Vexaro"));
}

VexaroOnBus::~VexaroOnBus()
{
    // The name and object are unregistered before the thread stops, so no call reaches a deleted
    // object.
    QDBusConnection bus(connection_name_);
    bus.unregisterService(QStringLiteral("org.quenby.Vexaro"));
    bus.unregisterObject(QStringLiteral("/Vexarox"));
    QDBusConnection::disconnectFromBus(connection_name_);
    thread_.quit();
    thread_.wait();
}

}  // namespace tolvane::test
