#pragma once

#include <QString>
#include <QStringView>

#include <cstdio>

namespace orvanto::cli {

// Standard output carries only what the user asked for (text or JSON), so scripts can read it.
// The libraries print their diagnostic lines to the C stdout; those are moved out of the way:
// to standard error with --verbose, else nowhere.
class Output
{
public:
    // Must run before anything prints.
    static void install(bool verbose);

    static void data(const QString &text);  // as is, flushed
    static void line(const QString &text);  // text and a line break
    static void error(const QString &text); // one line on standard error

    // A streamed answer's text: gathered and written in batches, a few dozen times a second at
    // most (or when a batch is full), because an answer can come as hundreds of thousands of
    // fragments. Everything else written here, and flush(), writes the batch first.
    static void stream(QStringView text);
    static void flush();

    // Why a write to standard output failed (a file size limit, a full disk, a closed pipe), as a
    // sentence; empty while every write went through. After a failure nothing more is written
    // there.
    [[nodiscard]] static QString dataError();

private:
    static void writeData(const char *bytes, std::size_t size);

    static std::FILE *s_data;
    static int s_dataError;
    static std::FILE *s_error;
};

} // namespace orvanto::cli
