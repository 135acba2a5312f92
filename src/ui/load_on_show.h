// Windows that fill themselves when they are first shown (after the public
// variables set on them beforehand): OnFirstShow runs load once, at the
// window's first show event, before the window paints.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>
#include <utility>

namespace vt::ui {

namespace detail {
class FirstShowFilter : public QObject {
public:
    FirstShowFilter(QWidget* w, std::function<void()> load) : QObject(w), load_(std::move(load)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched == parent() && load_) {
            auto load = std::move(load_);
            load_ = nullptr;
            load();
        }
        return false;
    }

private:
    std::function<void()> load_;
};
}  // namespace detail

inline void OnFirstShow(QWidget* w, std::function<void()> load) {
    w->installEventFilter(new detail::FirstShowFilter(w, std::move(load)));
}

}  // namespace vt::ui
