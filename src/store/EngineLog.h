#pragma once

#include <functional>
#include <QString>

// Where the engine's own (English) text about a damaged or foreign file goes:
// the user reads what happened in Russian, the program's log keeps the
// engine's words. Without a sink the text is dropped; a sink that fails
// is passed over.
namespace EngineLog {

void setSink(std::function<void(const QString &file, const QString &text)> sink);
void write(const QString &file, const QString &text);

} // namespace EngineLog
