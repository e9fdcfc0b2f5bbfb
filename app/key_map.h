// The viewer window's own keys. Every feature of the window adds its
// bindings here; one event filter hands key presses to them before the
// examiner viewer sees them, and the key list of the help is made from the
// same table, so it cannot miss a key.
#pragma once

#include <QString>
#include <Qt>

#include <functional>
#include <vector>

class QObject;
class QWidget;

struct KeyBinding {
  int key;                            // Qt::Key_..., e.g. Qt::Key_BracketLeft
  Qt::KeyboardModifiers modifiers;    // Qt::NoModifier or Qt::ControlModifier, ...
  QString label;                      // as the key list shows it: "[", "Ctrl+O", "F1"
  QString description;                // what it does, one line
  std::function<void()> action;
};

class KeyMap {
 public:
  // Adds a binding. Shift is not compared (it is part of characters such
  // as "?" or "]" on many layouts); Ctrl, Alt and Meta are.
  void add(int key, Qt::KeyboardModifiers modifiers, const QString& label,
           const QString& description, std::function<void()> action);
  void add(int key, const QString& label, const QString& description,
           std::function<void()> action) {
    add(key, Qt::NoModifier, label, description, std::move(action));
  }

  // A line of the key list for input that is handled elsewhere (the
  // viewer's own Esc, a click in pick mode); it binds nothing.
  void note(const QString& label, const QString& description) {
    bindings_.push_back({0, Qt::NoModifier, label, description, nullptr});
  }

  // Runs the binding of a key press; false when no binding has the key, so
  // that the viewer handles it as usual (Esc toggles pick mode, ...).
  bool dispatch(int key, Qt::KeyboardModifiers modifiers) const;

  const std::vector<KeyBinding>& bindings() const { return bindings_; }
  // One line per binding: label, then description.
  QString helpText() const;

  // Key presses that reach `widget` are dispatched here first. A filter
  // can be suspended (while a modal dialog takes text, say) with
  // setEnabled.
  void attachTo(QWidget* widget);
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }

 private:
  std::vector<KeyBinding> bindings_;
  bool enabled_ = true;
};
