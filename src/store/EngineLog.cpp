#include "store/EngineLog.h"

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
    if (g_sink && !text.isEmpty())
        g_sink(file, text);
}

} // namespace EngineLog
