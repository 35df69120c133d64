#pragma once

#include "GuiTestMain.h"
#include "app/MainDatasets.h"
#include "ui/TfmMain.h"

#include <memory>

namespace harvolen::test {

// A main window on a fresh database, as harvolen builds it: data module
// first, then the shared datasets, then the window.
struct WindowFixture {
    explicit WindowFixture(bool sampleRows = true) {
        if (sampleRows) {
            InsertSampleRows(module);
        }
        datasets = std::make_unique<MainDatasets>(*module.dm);
        window = std::make_unique<TfmMain>(*module.dm, *datasets);
        window->show();
    }
    ~WindowFixture() {
        window.reset();
        datasets.reset();
    }
    TestModule module;
    std::unique_ptr<MainDatasets> datasets;
    std::unique_ptr<TfmMain> window;
};

}  // namespace harvolen::test
