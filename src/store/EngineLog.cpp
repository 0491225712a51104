#include "store/EngineLog.h"

#include <QtGlobal>

#include <exception>

namespace EngineLog {

namespace {
std::function<void(const QString &, const QString &)> g_sink;
} // namespace

void setSink(std::function<void(const QString &, const QString &)> sink)
{
    g_sink = std::move(sink);
}

void write(const QString &file, const QString &text)
{
    if (!g_sink || text.isEmpty())
        return;
    // Written while the error the user is to read is being built: a log that
    // cannot be written must not take its place.
    try {
        g_sink(file, text);
    } catch (const std::exception &e) {
        qWarning("Engine log not written: %s", e.what());
    } catch (...) {
        qWarning("Engine log not written");
    }
}

} // namespace EngineLog
