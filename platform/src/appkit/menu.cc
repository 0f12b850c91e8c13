// Menus and menu items.
#include <AppKit/NSMenu.hpp>

namespace NS {

MenuItem* MenuItem::create(const std::string& title, const std::string& action, const std::string& keyEquivalent) {
  auto* item = new MenuItem();
  item->title_ = title;
  item->action_ = action;
  item->key_ = keyEquivalent;
  return item;
}

MenuItem* MenuItem::separatorItem() {
  auto* item = new MenuItem();
  item->separator_ = true;
  return item;
}

MenuItem::~MenuItem() {
  if (submenu_) submenu_->release();
}

void MenuItem::setSubmenu(Menu* menu) {
  if (menu) menu->retain();
  if (submenu_) submenu_->release();
  submenu_ = menu;
}

Menu* Menu::create(const std::string& title) { return new Menu(title); }

Menu::~Menu() {
  for (MenuItem* item : items_) item->release();
}

void Menu::addItem(MenuItem* item) {
  item->retain();
  items_.push_back(item);
}

}  // namespace NS
