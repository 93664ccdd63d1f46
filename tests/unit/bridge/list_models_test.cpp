#include "core/providers/finish_note.h"
#include "presentation/bridge/message_list_model.h"
#include "presentation/bridge/session_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Every structural change of a model, in order, as short text ("insert 2-2", "change 1 [..]").
class ChangeLog
{
public:
    explicit ChangeLog(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             m_entries << QStringLiteral("insert %1-%2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             m_entries << QStringLiteral("remove %1-%2").arg(first).arg(last);
                         });
        QObject::connect(
                &model, &QAbstractItemModel::rowsMoved, &m_context,
                [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    m_entries << QStringLiteral("move %1-%2 to %3").arg(first).arg(last).arg(to);
                });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { m_entries << QStringLiteral("reset"); });
        QObject::connect(
                &model, &QAbstractItemModel::dataChanged, &m_context,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    QStringList names;
                    for (int role : roles)
                        names << QString::number(role);
                    m_entries << QStringLiteral("change %1-%2 [%3]")
                                         .arg(from.row())
                                         .arg(to.row())
                                         .arg(names.join(QLatin1Char(',')));
                });
    }

    QStringList take() { return std::exchange(m_entries, {}); }

private:
    QObject m_context;
    QStringList m_entries;
};

SessionRow session(qint64 id, const QString &title, double cost = 0.0)
{
    return SessionRow{id, title, QStringLiteral("openai"), QStringLiteral("gpt-4o"), cost, {}, 0};
}

MessageRow message(qint64 id, const QString &role, const QString &content)
{
    MessageRow row;
    row.id = id;
    row.content = content;
    row.role = role;
    row.estimatedTokens = content.size() / 4;
    row.estimatedCost = 0.0001;
    return row;
}

QString role(int value)
{
    return QString::number(value);
}

TEST(SessionListModel, SyncTurnsReloadsIntoPreciseChanges)
{
    SessionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ChangeLog log(model);

    model.sync({session(1, QStringLiteral("a")), session(2, QString())});
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("insert 0-0"), QStringLiteral("insert 1-1")}));
    EXPECT_EQ(model.data(model.index(1), SessionListModel::DisplayTitleRole).toString(),
              QStringLiteral("Untitled Chat"));

    // A reload with nothing new reports nothing.
    model.sync({session(1, QStringLiteral("a")), session(2, QString())});
    EXPECT_TRUE(log.take().isEmpty());

    // A new session at the end, a renamed one and a changed cost.
    model.sync({session(1, QStringLiteral("renamed")), session(2, QString(), 0.5),
                session(3, QStringLiteral("New Chat"))});
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("change 0-0 [%1,%2,%3]")
                                   .arg(role(SessionListModel::TitleRole),
                                        role(SessionListModel::DisplayTitleRole),
                                        role(Qt::DisplayRole)),
                           QStringLiteral("change 1-1 [%1]").arg(role(SessionListModel::CostRole)),
                           QStringLiteral("insert 2-2")}));

    // A session gone from the middle, another moved to the front.
    model.sync({session(3, QStringLiteral("New Chat")), session(1, QStringLiteral("renamed"))});
    QList<qint64> ids;
    for (const SessionRow &row : model.rows())
        ids << row.id;
    EXPECT_EQ(ids, QList<qint64>({3, 1}));
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("remove 1-1"), QStringLiteral("move 1-1 to 0")}));

    // Gone, moved and new rows in one reload.
    model.sync({session(4, QStringLiteral("d")), session(1, QStringLiteral("renamed")),
                session(5, QStringLiteral("e"))});
    ids.clear();
    for (const SessionRow &row : model.rows())
        ids << row.id;
    EXPECT_EQ(ids, QList<qint64>({4, 1, 5}));
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("remove 0-0"), QStringLiteral("insert 0-0"),
                           QStringLiteral("insert 2-2")}));

    model.sync({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(SessionListModel, NewestActivityComesFirstAndMovesRows)
{
    const auto row = [](qint64 id, qint64 activity) {
        SessionRow r = session(id, QStringLiteral("s%1").arg(id));
        r.lastActivityMs = activity;
        r.preview = QStringLiteral("first words of %1").arg(id);
        return r;
    };
    QList<SessionRow> rows{row(1, 500), row(2, 900), row(3, 100), row(4, 900)};
    SessionListModel::orderByActivity(rows);
    QList<qint64> ids;
    for (const SessionRow &r : rows)
        ids << r.id;
    EXPECT_EQ(ids, QList<qint64>({4, 2, 1, 3})) << "a tie goes to the newer chat";

    SessionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.sync(rows);
    EXPECT_EQ(model.data(model.index(2), SessionListModel::PreviewRole).toString(),
              QStringLiteral("first words of 1"));
    EXPECT_EQ(model.data(model.index(2), SessionListModel::LastActivityRole).toLongLong(), 500);

    // A message in the oldest chat takes it to the top; the others keep their rows.
    ChangeLog log(model);
    QList<SessionRow> next{row(1, 500), row(2, 900), row(3, 1000), row(4, 900)};
    SessionListModel::orderByActivity(next);
    model.sync(next);
    ids.clear();
    for (const SessionRow &r : model.rows())
        ids << r.id;
    EXPECT_EQ(ids, QList<qint64>({3, 4, 2, 1}));
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("move 3-3 to 0"),
                           QStringLiteral("change 0-0 [%1]")
                                   .arg(role(SessionListModel::LastActivityRole))}));
}

TEST(MessageListModel, StreamingChangesOnlyTheLastRow)
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showMessages(7,
                       {message(1, QStringLiteral("user"), QStringLiteral("hi")),
                        message(2, QStringLiteral("assistant"), QStringLiteral("hello"))});
    ChangeLog log(model);

    // The question is stored first, then the answer starts streaming into a row of its own.
    model.showMessages(7,
                       {message(1, QStringLiteral("user"), QStringLiteral("hi")),
                        message(2, QStringLiteral("assistant"), QStringLiteral("hello")),
                        message(3, QStringLiteral("user"), QStringLiteral("more"))});
    model.showStreaming(true, QString());
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("insert 2-2"), QStringLiteral("insert 3-3")}));
    EXPECT_TRUE(model.data(model.index(3), MessageListModel::StreamingRole).toBool());
    EXPECT_FALSE(model.data(model.index(3), MessageListModel::EstimatedCostRole).isValid());
    // A text, never undefined: QML binds it to a string property.
    EXPECT_EQ(model.data(model.index(3), MessageListModel::FinishNoteRole), QVariant(QString()));

    model.showStreaming(true, QStringLiteral("Par"));
    model.showStreaming(true, QStringLiteral("Partial"));
    model.showStreaming(true, QStringLiteral("Partial"));
    const QString contentChange
            = QStringLiteral("change 3-3 [%1,%2,%3]")
                      .arg(role(MessageListModel::ContentRole),
                           role(MessageListModel::AnswerTextRole), role(Qt::DisplayRole));
    EXPECT_EQ(log.take(), QStringList({contentChange, contentChange}));
    EXPECT_EQ(model.contentAt(3), QStringLiteral("Partial"));

    // The stored answer takes over the streaming row instead of a remove and an insert.
    QList<MessageRow> stored
            = {message(1, QStringLiteral("user"), QStringLiteral("hi")),
               message(2, QStringLiteral("assistant"), QStringLiteral("hello")),
               message(3, QStringLiteral("user"), QStringLiteral("more")),
               message(4, QStringLiteral("assistant"), QStringLiteral("Partial!"))};
    stored.last().finishNote = QStringLiteral("The answer was cut off.");
    model.showMessages(7, stored);
    model.showStreaming(false, QString());
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("change 3-3 []")}));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.data(model.index(3), MessageListModel::StreamingRole).toBool());
    EXPECT_EQ(model.data(model.index(3), MessageListModel::ContentRole).toString(),
              QStringLiteral("Partial!"));
    EXPECT_EQ(model.data(model.index(3), MessageListModel::EstimatedTokensRole).toLongLong(), 2);
    EXPECT_EQ(model.data(model.index(3), MessageListModel::FinishNoteRole).toString(),
              QStringLiteral("The answer was cut off."));
    EXPECT_EQ(model.roleNames().value(MessageListModel::FinishNoteRole), "finishNote");
}

TEST(MessageListModel, ReasoningChangesOnlyItsOwnRolesOfTheStreamingRow)
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showMessages(7, {message(1, QStringLiteral("user"), QStringLiteral("hi"))});
    ChangeLog log(model);

    // What arrived before the row existed goes with its insert.
    model.showStreamingThinking(QStringLiteral("Weigh"), std::nullopt, 1000);
    model.showStreaming(true, QString());
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("insert 1-1")});
    EXPECT_EQ(model.data(model.index(1), MessageListModel::ThinkingRole).toString(), "Weigh");
    EXPECT_TRUE(model.data(model.index(1), MessageListModel::HasThinkingRole).toBool());
    EXPECT_EQ(model.data(model.index(1), MessageListModel::StartedAtRole).toLongLong(), 1000);
    EXPECT_FALSE(model.data(model.index(1), MessageListModel::ThinkingMsRole).isValid());

    // More reasoning touches its roles only (not the answer's text); the same again nothing.
    model.showStreamingThinking(QStringLiteral("Weigh it"), std::nullopt, 1000);
    model.showStreamingThinking(QStringLiteral("Weigh it"), std::nullopt, 1000);
    model.showStreamingThinking(QStringLiteral("Weigh it"), 4200, 1000);
    EXPECT_EQ(log.take(),
              QStringList({QStringLiteral("change 1-1 [%1,%2]")
                                   .arg(role(MessageListModel::ThinkingRole),
                                        role(MessageListModel::HasThinkingRole)),
                           QStringLiteral("change 1-1 [%1]")
                                   .arg(role(MessageListModel::ThinkingMsRole))}));
    EXPECT_EQ(model.data(model.index(1), MessageListModel::ThinkingMsRole).toLongLong(), 4200);

    // The stored answer brings its own; a later streaming row starts without any.
    MessageRow answer = message(2, QStringLiteral("assistant"), QStringLiteral("4"));
    answer.thinking = QStringLiteral("Weigh it");
    answer.durationMs = 6300;
    model.showMessages(7, {message(1, QStringLiteral("user"), QStringLiteral("hi")), answer});
    EXPECT_EQ(model.data(model.index(1), MessageListModel::ThinkingRole).toString(), "Weigh it");
    EXPECT_EQ(model.data(model.index(1), MessageListModel::DurationMsRole).toLongLong(), 6300);
    EXPECT_FALSE(model.data(model.index(1), MessageListModel::FirstTokenMsRole).isValid());
    model.showStreaming(true, QString());
    EXPECT_FALSE(model.data(model.index(2), MessageListModel::HasThinkingRole).toBool());
    EXPECT_EQ(model.roleNames().value(MessageListModel::HasThinkingRole), "hasThinking");
}

TEST(MessageListModel, FailedAndStoppedAnswersAreToldApartFromTheirText)
{
    MessageListModel model;
    QList<MessageRow> rows = {
            message(1, QStringLiteral("user"), QStringLiteral("q")),
            message(2, QStringLiteral("assistant"),
                    QStringLiteral("# Half\n\nError: HTTP 429 slow down ")),
            message(3, QStringLiteral("assistant"), QStringLiteral("Error: Connection refused")),
            message(4, QStringLiteral("assistant"), QStringLiteral("Python says Error: no")),
            message(5, QStringLiteral("assistant"), QStringLiteral("Some of it")),
    };
    rows[1].errorStart = 8;
    rows[2].errorStart = 0;
    rows[4].finishNote = stoppedNote();
    model.showMessages(7, rows);
    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };

    const struct
    {
        int row;
        const char *answer;
        const char *error;
        bool stopped;
    } cases[] = {
            {0, "q", "", false},
            {1, "# Half", "HTTP 429 slow down", false},
            {2, "", "Connection refused", false},
            {3, "Python says Error: no", "", false},
            {4, "Some of it", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(at(c.row, MessageListModel::AnswerTextRole).toString(),
                  QString::fromUtf8(c.answer));
        // Never undefined: QML binds it to a string property.
        EXPECT_EQ(at(c.row, MessageListModel::ErrorTextRole), QVariant(QString::fromUtf8(c.error)));
        EXPECT_EQ(at(c.row, MessageListModel::StoppedRole).toBool(), c.stopped);
    }
    // The stored text and what is copied stay whole.
    EXPECT_EQ(at(1, MessageListModel::ContentRole).toString(), rows.at(1).content);
    EXPECT_EQ(model.contentAt(2), QStringLiteral("Error: Connection refused"));

    model.showStreaming(true, QStringLiteral("Par"));
    EXPECT_EQ(at(5, MessageListModel::AnswerTextRole).toString(), QStringLiteral("Par"));
    EXPECT_EQ(at(5, MessageListModel::ErrorTextRole), QVariant(QString()));
    EXPECT_FALSE(at(5, MessageListModel::StoppedRole).toBool());
}

TEST(MessageListModel, AShownQuestionTakesItsBilledFiguresInPlace)
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showMessages(7,
                       {message(1, QStringLiteral("user"), QStringLiteral("hi")),
                        message(2, QStringLiteral("assistant"), QStringLiteral("hello"))});
    ChangeLog log(model);

    MessageRow billed = message(1, QStringLiteral("user"), QStringLiteral("hi"));
    billed.billedTokens = 1234;
    billed.billedCost = 0.003702;
    model.updateStored(0, billed);
    model.updateStored(0, billed); // unchanged: nothing to tell
    model.updateStored(5, billed); // out of range: ignored
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("change 0-0 []")}));
    EXPECT_EQ(model.data(model.index(0), MessageListModel::BilledTokensRole).toLongLong(), 1234);
    EXPECT_DOUBLE_EQ(model.data(model.index(0), MessageListModel::BilledCostRole).toDouble(),
                     0.003702);
    EXPECT_FALSE(model.data(model.index(1), MessageListModel::BilledCostRole).isValid());
}

// A text read again arrives as an equal text in another string: the row keeps that one, so only
// one copy stays; another text, or a row that is not there, changes nothing and tells nothing.
TEST(MessageListModel, ARowTakesOverEqualTextsReadAgain)
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showMessages(7,
                       {message(1, QStringLiteral("user"), QStringLiteral("hi")),
                        message(2, QStringLiteral("assistant"), QStringLiteral("hello"))});
    ChangeLog log(model);

    const QString again = QString::fromUtf8("hel") + QString::fromUtf8("lo");
    const QString role = QString::fromUtf8("assist") + QString::fromUtf8("ant");
    ASSERT_NE(model.storedAt(1).content.constData(), again.constData());
    model.shareTexts(1, again, role);
    EXPECT_EQ(model.storedAt(1).content.constData(), again.constData());
    EXPECT_EQ(model.storedAt(1).role.constData(), role.constData());

    const QString other = QString::fromUtf8("other");
    model.shareTexts(0, other, other);
    EXPECT_EQ(model.storedAt(0).content, u"hi");
    EXPECT_EQ(model.storedAt(0).role, u"user");
    model.shareTexts(2, again, role);
    model.shareTexts(-1, again, role);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(MessageListModel, StoppedStreamWithoutAnswerRemovesTheRow)
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showMessages(1, {message(1, QStringLiteral("user"), QStringLiteral("q"))});
    model.showStreaming(true, QStringLiteral("x"));
    ChangeLog log(model);
    model.showStreaming(false, QString());
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("remove 1-1")}));
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(MessageListModel, AnotherSessionReplacesTheRows)
{
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.showMessages(1, {message(1, QStringLiteral("user"), QStringLiteral("q"))});
    model.showStreaming(true, QStringLiteral("partial"));
    QSignalSpy streaming(&model, &MessageListModel::streamingChanged);
    ChangeLog log(model);

    model.showMessages(2,
                       {message(5, QStringLiteral("user"), QStringLiteral("other")),
                        message(6, QStringLiteral("assistant"), QString())});
    EXPECT_EQ(log.take(), QStringList({QStringLiteral("reset")}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.isStreaming());
    EXPECT_EQ(streaming.count(), 1);
    // A stored empty answer is an ordinary row, not a streaming one.
    EXPECT_FALSE(model.data(model.index(1), MessageListModel::StreamingRole).toBool());

    // The same session read again with the same messages changes nothing.
    model.showMessages(2,
                       {message(5, QStringLiteral("user"), QStringLiteral("other")),
                        message(6, QStringLiteral("assistant"), QString())});
    EXPECT_TRUE(log.take().isEmpty());

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.sessionId(), -1);
}

} // namespace
} // namespace orvanto
