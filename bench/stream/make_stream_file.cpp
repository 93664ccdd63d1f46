// Writes an OpenAI chat-completions event stream of about the given size, the way the service
// sends a long answer: one small delta per event (a word or part of one, some of them non-ASCII,
// quoted or with line breaks), then the finish reason, the usage and [DONE].
//   make_stream_file FILE [megabytes]      (default 100); prints the number of content events
#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_stream_file FILE [megabytes]\n");
        return 2;
    }
    const qint64 megabytes = argc > 2 ? std::atoll(argv[2]) : 100;
    const qint64 volume = megabytes * 1000 * 1000;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // JSON string contents, escaped as the service escapes them.
    const char *const deltas[] = {
            "Stream",
            "ing",
            " answers",
            " arrive",
            " as",
            " many",
            " small",
            " pieces",
            ".",
            " Each",
            " caf\u00e9",
            " has",
            " a",
            " \\\"quoted\\\"",
            " name",
            ",",
            " \u00fcber",
            " \u65e5\u672c",
            "\u8a9e",
            " and",
            " back\\\\slash",
            "es",
            ":\\n\\n",
            "-",
            " a",
            " list",
            " item\\n",
            "```",
            "cpp\\n",
            "int",
            " x",
            " =",
            " 42",
            ";\\n",
            "```\\n",
    };
    const QByteArray head = "data: {\"id\":\"chatcmpl-bench\",\"object\":\"chat.completion.chunk\","
                            "\"created\":1700000000,\"model\":\"gpt-4o\",\"choices\":[{\"index\":0,"
                            "\"delta\":";
    const QByteArray tail = ",\"finish_reason\":";
    QByteArray out;
    out.reserve(1 << 20);
    qint64 written = 0;
    qint64 events = 0;
    const auto flush = [&] {
        file.write(out);
        written += out.size();
        out.clear();
    };
    out += head + "{\"role\":\"assistant\",\"content\":\"\"}" + tail + "null}]}\n\n";
    for (std::size_t i = 0; written + out.size() < volume; ++i) {
        out += head + "{\"content\":\"" + deltas[i % std::size(deltas)] + "\"}" + tail
                + "null}]}\n\n";
        ++events;
        if (out.size() > (1 << 20) - 512)
            flush();
    }
    out += head + "{}" + tail + "\"stop\"}]}\n\n";
    out += "data: {\"id\":\"chatcmpl-bench\",\"object\":\"chat.completion.chunk\",\"created\":"
           "1700000000,\"model\":\"gpt-4o\",\"choices\":[],\"usage\":{\"prompt_tokens\":12,"
           "\"completion_tokens\":"
            + QByteArray::number(events) + ",\"total_tokens\":" + QByteArray::number(events + 12)
            + "}}\n\n";
    out += "data: [DONE]\n\n";
    flush();
    std::printf("%lld\n", static_cast<long long>(events));
    return file.error() == QFile::NoError ? 0 : 1;
}
