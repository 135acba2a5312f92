// The import's status window: a top-level window with the phase as its
// caption and the counters of records read, written and failed.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

#include "transfer/import_engine.h"
#include "ui/single_instance.h"

namespace vt {

class ImportStatus : public QWidget, public ui::SingleInstance<ImportStatus>, public ImportStatusView {
    Q_OBJECT
public:
    ImportStatus();

    QLabel *Label1, *Label2, *Label4;
    QLabel *rRead, *rWrite, *rError;

    // Shown modeless in front, the counters at "0".
    void Start();
    void SetPhase(const std::string& caption) override;
    void ShowCounters(int32_t read, int32_t written, int32_t errors) override;
    // Repaints at once (the copy loops do not let events run).
    void Refresh();

    // Called after every repaint (the window tests read what it showed).
    static std::function<void(const ImportStatus&)> OnRefresh;
};

}  // namespace vt
