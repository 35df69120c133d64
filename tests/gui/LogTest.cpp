#include "WindowFixture.h"

#include <QPlainTextEdit>
#include <QTest>

#include <thread>

namespace harvolen::test {

namespace {
QStringList LogLines(TfmMain& w) {
    const QString text = w.Log()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
}  // namespace

// The message log: LogMessage, LogOrBuffer and the emptying of the buffer.
class LogTest : public QObject {
    Q_OBJECT

private slots:
    void init() { f = std::make_unique<WindowFixture>(false); }
    void cleanup() { f.reset(); }

    void logMessageAppendsLinesAndSetsPanelZero() {
        TfmMain& w = *f->window;
        w.LogMessage("Обработка начата", false);
        w.LogMessage("\r\nАвторизация a прошла успешно!", false);
        w.LogMessage("первая\nвторая", false);
        QCOMPARE(LogLines(w), (QStringList{"Обработка начата", "", "Авторизация a прошла успешно!",
                                           "первая", "вторая"}));
        QCOMPARE(w.StatusText(0), QString("первая вторая"));
    }

    void logMessageWithBoxShowsItInABox() {
        BoxAnswerer boxes;
        boxes.Arm();
        f->window->LogMessage("Кешь очищен!", true);
        QCOMPARE(boxes.texts, QStringList{"Кешь очищен!"});
        QCOMPARE(LogLines(*f->window), QStringList{"Кешь очищен!"});

        // LogOrBuffer with the immediate flag: at once, and in a box.
        boxes.Arm();
        f->window->LogOrBuffer("Ошибка связи!", true);
        QCOMPARE(boxes.texts, (QStringList{"Кешь очищен!", "Ошибка связи!"}));
        QCOMPARE(LogLines(*f->window).last(), QString("Ошибка связи!"));
    }

    void bufferedLinesWaitUntilTheBufferIsEmptied() {
        TfmMain& w = *f->window;
        // From worker threads, through the data module's sink.
        std::thread a([this] {
            for (int i = 0; i < 3; ++i)
                f->module.dm->logSink("a" + std::to_string(i), false);
        });
        a.join();
        std::thread b([this] { f->module.dm->logSink("b0", false); });
        b.join();
        QVERIFY(w.Log()->toPlainText().isEmpty());
        QCOMPARE(w.StatusText(0), QString("Hello!"));
        QCOMPARE(w.Buffer().Size(), size_t(4));

        w.EmptyLogBuffer();
        QCOMPARE(LogLines(w), (QStringList{"a0", "a1", "a2", "b0"}));
        QCOMPARE(w.StatusText(0), QString("b0"));
        QVERIFY(w.Buffer().Empty());
    }

    void idleTimerEmptiesTheBuffer() {
        TfmMain& w = *f->window;
        // A failing statement of a command logs its fixed line into the buffer.
        auto st = f->module.dm->NewStatement();
        QVERIFY(f->module.dm->QueryCloseExecCommit(st, "update NO_SUCH_TABLE set x = 1"));
        w.LogOrBuffer("после сбоя", false);
        QVERIFY(w.Log()->toPlainText().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            LogLines(w),
            (QStringList{"Сбой во время выполнения QueryCloseExecCommit", "после сбоя"}), 2000);
        QCOMPARE(w.StatusText(0), QString("после сбоя"));
    }

    void sinkOutlivesTheWindow() {
        LogSink sink = f->module.dm->logSink;
        f->window.reset();
        // A late line of a worker is kept in the buffer; an immediate one no
        // longer reaches a window, so no box appears.
        BoxAnswerer boxes;
        boxes.Arm();
        sink("поздняя строка", false);
        sink("поздняя ошибка", true);
        QTest::qWait(50);
        QVERIFY(boxes.texts.isEmpty());
    }

private:
    std::unique_ptr<WindowFixture> f;
};

HARVOLEN_GUI_TEST(LogTest)

}  // namespace harvolen::test

#include "LogTest.moc"
