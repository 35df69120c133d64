#pragma once

#include "GuiTestMain.h"
#include "app/MainDatasets.h"
#include "base/Pacing.h"
#include "ui/Ribbon.h"
#include "ui/StartupInterface.h"
#include "ui/TfmMain.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace harvolen::test {

// The main window on a fresh database, put together as harvolen does it:
// the data module talks to the person through the window, and code outside
// the window logs through the window's LogBuffer.
struct ProgramWindow {
    explicit ProgramWindow(const std::string& extraIni, Pacing& pacing = Pacing::Real())
        : db(extraIni), dm(startup, db.IniPath(), pacing) {
        if (dm.DataModuleCreate() != Tdm::CreateResult::Ok) {
            throw std::runtime_error("data module not created");
        }
        datasets = std::make_unique<MainDatasets>(dm);
        window = std::make_unique<TfmMain>(dm, *datasets);
        startup.Attach(window.get());
        window->show();
    }
    ~ProgramWindow() {
        startup.Attach(nullptr);
        window.reset();
        datasets.reset();
    }
    QToolButton* Button(const char* name) { return window->GetRibbon()->Button(name); }

    TestDatabase db;
    StartupInterface startup;
    Tdm dm;
    std::unique_ptr<MainDatasets> datasets;
    std::unique_ptr<TfmMain> window;
};

// Runs act on the modal dialog of type T as soon as one is open (polled
// every 10 ms, so it also finds a dialog opened deep inside a slot). Arm it
// before the code that opens the dialog.
template <typename T>
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(T&)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer_.stop();
                ++seen;
                act_(*dialog);
            }
        });
        timer_.start();
    }
    int seen = 0;

private:
    std::function<void(T&)> act_;
    QTimer timer_;
};

// The link-check run writes its result files into the working directory;
// a test that runs it works in a folder of its own.
class WorkingFolder {
public:
    WorkingFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.Path());
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    const std::filesystem::path& Path() const { return dir_.Path(); }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

}  // namespace harvolen::test
