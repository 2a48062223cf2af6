// Raw request text through the remote's request handling, against a running
// headless system: the handler never crashes, answers 200 (or 403 for a
// token), and nothing outside the browse roots ever shows in an answer: the
// marker in a file outside them, or the outside folder's name, appears only
// when the request itself carried it (the unknown command echoes its path).
#include "actions/install_engines.h"
#include "core/app_state.h"
#include "core/startup.h"
#include "headless/headless_app_view.h"
#include "remote/remote_handler.h"
#include "remote/remote_query.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tolvane;

namespace {

const QByteArray kMarker = "Zq7OUTSIDEMARK";
const QByteArray kOutsideName = "forbiddenzone";

QCoreApplication* g_app = nullptr;
remote::RemoteHandler* g_handler = nullptr;

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The header's value in the raw text, case-insensitive name; empty when absent.
std::string header_value(std::string_view raw, std::string_view name)
{
    size_t pos = raw.find("\r\n");
    while (pos != std::string_view::npos) {
        const size_t start = pos + 2;
        const size_t end = raw.find("\r\n", start);
        const std::string_view line = raw.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon == name.size()
            && QByteArray(line.data(), int(colon)).compare(QByteArray(name.data(), int(name.size())),
                                                           Qt::CaseInsensitive) == 0)
            return std::string(line.substr(colon + 1));
        pos = end;
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static int app_argc = 1;
    static char name[] = "fuzz_remote_request";
    static char* app_argv[] = {name, nullptr};
    g_app = new QCoreApplication(app_argc, app_argv);
    // The headless face writes a status line for every change.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    // A fixed folder, so that the seeds can name real paths in it.
    const QString data = QStringLiteral("/tmp/tolvane-fuzz-remote/");
    QDir(data).removeRecursively();
    write(data + "nc/mill/A1.nc", "%\r\nO1\r\n%\r\n");
    write(data + "nc/mill/OLD/B2.nc", "%\r\n");
    write(data + "nc/lathe/L1.tap", "%\r\n");
    write(data + kOutsideName + "/secret.nc", kMarker + "\r\n");
    QFile::link(data + kOutsideName, data + "nc/mill/escape");
    QFile::link(data + kOutsideName + "/secret.nc", data + "nc/mill/LINK.nc");
    write(data + "dnc.ini",
          "[Tolvane]\r\nMultiServer=1\r\nMultiInstance=1\r\nSaveLastMachine=0\r\nRemote=1\r\n"
          "[Mill]\r\nCommPort=40\r\nDefaultExt=.nc\r\nDefaultDir=" + (data + "nc/mill/").toUtf8()
              + "\r\nDefaultSaveDir=" + (data + "nc/mill/in/").toUtf8()
              + "\r\n[Lathe]\r\nCommPort=41\r\nAutoServe=1\r\nDefaultExt=.tap\r\nDefaultDir="
              + (data + "nc/lathe/").toUtf8() + "\r\nDefaultSaveDir=" + (data + "nc/lathe/").toUtf8() + "\r\n");
    qputenv("HOME", data.toUtf8());
    static HeadlessAppView view;
    install_engines();
    StartOptions options;
    options.data_dir = data;
    if (!start_system(&view, options))
        std::abort();
    g_handler = new remote::RemoteHandler;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    std::string_view method, target;
    if (!remote::request_target_of(raw, &method, &target))
        return 0;
    remote::RemoteParams params = remote::RemoteParams::from_target(target);
    if (method == "POST")
        if (const size_t body = raw.find("\r\n\r\n"); body != std::string_view::npos)
            params.add_query(raw.substr(body + 4));
    // Every other input asks with a token set, so both sides are covered.
    const bool with_token = size % 2 == 1;
    g_handler->set_token(with_token ? QStringLiteral("tok") : QString());
    const remote::RemoteAnswer answer = g_handler->handle(params, header_value(raw, "Authorization"));
    if (answer.status != 200 && !(with_token && answer.status == 403))
        std::abort();
    const QByteArray input = QByteArray(raw.data(), int(raw.size()));
    const QByteArray decoded = QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(input).toUtf8()).toUtf8();
    auto carried = [&](const QByteArray& text) {
        return input.contains(text) || decoded.contains(text)
               || decoded.toLower().contains(text.toLower());
    };
    if (answer.body.contains(kMarker) && !carried(kMarker))
        std::abort();
    if (answer.body.contains(kOutsideName) && !carried(kOutsideName))
        std::abort();
    // Selection changes and commands the request handed over.
    QCoreApplication::processEvents();
    return 0;
}
