#pragma once
// What the file service tests share: files read and written as bytes, and
// the headless face keeping its general error reports, with a file list
// folder that can be set (the window's file list can be browsed).

#include "headless/headless_app_view.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTest>

namespace tolvane::test {

inline QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class ErrorRecordingView : public HeadlessAppView {
public:
    void report_error(const QString& text) override { errors << text; }
    QString file_list_folder() const override
    {
        return list_folder.isEmpty() ? HeadlessAppView::file_list_folder() : list_folder;
    }
    QStringList errors;
    QString list_folder;
};

}  // namespace tolvane::test
