#pragma once

#include "support/TestSupport.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace harvolen::test {

// Every Qt Test class of the window tests registers itself here; the test
// program runs the one named by its first argument, or all of them.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterGuiTest(const char* name, TestFactory factory);

#define HARVOLEN_GUI_TEST(Class)                                             \
    static const bool registered##Class = ::harvolen::test::RegisterGuiTest( \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });

// Runs a statement on the test database; false when it failed.
bool Run(TestModule& m, const std::string& sql);

// Waits for the next modal message box, records its text and the texts of
// its buttons and answers it with the given button. Arm it before the code
// that opens the box.
class BoxAnswerer : public QObject {
    Q_OBJECT

public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    void Arm();
    QStringList texts;
    QList<QStringList> buttons;  // per box, in the box's order

private:
    void Poll();
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// Fills a test database with the rows the list tests expect.
void InsertSampleRows(TestModule& m);

}  // namespace harvolen::test
