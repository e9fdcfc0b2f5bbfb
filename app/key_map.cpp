/*
 * Presses reaching a widget are matched against one table: add stores each binding with only Ctrl,
 * Alt and Meta kept, the filter from attachTo passes presses to dispatch while enabled, and
 * helpText lists the same table.
 */
#include "app/key_map.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace {

// Shift and the keypad bit are masked off on both sides, so "?" typed with Shift matches a binding
// added with no modifier.
constexpr Qt::KeyboardModifiers kCompared = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

class KeyFilter : public QObject {
 public:
  KeyFilter(const KeyMap* keys, QObject* parent) : QObject(parent), keys_(keys) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && keys_->enabled()) {
      const QKeyEvent* press = static_cast<const QKeyEvent*>(event);
      // A matched press is consumed; an unmatched one still reaches the viewer.
      if (keys_->dispatch(press->key(), press->modifiers())) return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const KeyMap* keys_;
};

}  // namespace

void KeyMap::add(int key, Qt::KeyboardModifiers modifiers, const QString& label,
                 const QString& description, std::function<void()> action) {
  bindings_.push_back({key, modifiers & kCompared, label, description, std::move(action)});
}

bool KeyMap::dispatch(int key, Qt::KeyboardModifiers modifiers) const {
  for (const KeyBinding& b : bindings_) {
    // Notes have no action and never match; the first match wins, so a later duplicate never runs.
    if (b.action && b.key == key && b.modifiers == (modifiers & kCompared)) {
      b.action();
      return true;
    }
  }
  return false;
}

QString KeyMap::helpText() const {
  QString text;
  for (const KeyBinding& b : bindings_)
    text += b.label.leftJustified(11) + "  " + b.description + "\n";
  return text;
}

// The filter is deleted with the widget but dereferences this map, which must outlive it.
void KeyMap::attachTo(QWidget* widget) { widget->installEventFilter(new KeyFilter(this, widget)); }
