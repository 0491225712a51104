#pragma once

#include <QString>
#include <QStringList>

// Runs a statement list: a text file whose every line names a statement file
// in the same folder; each statement file holds one statement.
namespace ScriptRunner {

// Lines as the list format defines them: split at CR, LF or CR LF, not
// trimmed, empty lines kept, a final line break adding no line.
QStringList splitLines(const QString &text);

// Runs the whole list on a connection of its own, opened with the given
// connection string, inside one transaction: a list that stops part way
// leaves the file as it was. Raises EScriptError naming the failing line.
void run(const QString &listPath, const QString &connectionString);

} // namespace ScriptRunner
