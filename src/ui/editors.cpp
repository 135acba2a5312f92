/*
 * Holds the one registered EditorCreator in a function-local static, created at first use;
 * registering again replaces it.
 */
#include "ui/editors.h"

#include <utility>

namespace vt::ui {

namespace {
EditorCreator& Creator() {
    static EditorCreator c;
    return c;
}
}  // namespace

void RegisterEditorCreator(EditorCreator creator) { Creator() = std::move(creator); }

const EditorCreator& Editors() { return Creator(); }

}  // namespace vt::ui
