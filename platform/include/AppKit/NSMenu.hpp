// Menus and menu items of the simulated window server. An item's action is
// a selector name; its target is an opaque object (null: the responder
// chain). The items keep what they are given; nothing draws them.
#pragma once
#include <Foundation/Foundation.hpp>

#include <string>
#include <vector>

namespace NS {

class Menu;

class MenuItem : public Referencing<MenuItem> {
 public:
  static MenuItem* create(const std::string& title, const std::string& action, const std::string& keyEquivalent);
  static MenuItem* separatorItem();
  virtual ~MenuItem() override;

  const std::string& title() const { return title_; }
  const std::string& action() const { return action_; }
  void setAction(const std::string& action) { action_ = action; }
  const std::string& keyEquivalent() const { return key_; }
  UInteger keyEquivalentModifierMask() const { return modifiers_; }
  void setKeyEquivalentModifierMask(UInteger mask) { modifiers_ = mask; }
  void* target() const { return target_; }
  void setTarget(void* target) { target_ = target; }
  bool isSeparatorItem() const { return separator_; }
  Menu* submenu() const { return submenu_; }
  void setSubmenu(Menu* menu);  // retained

 protected:
  MenuItem() = default;

 private:
  std::string title_, action_, key_;
  UInteger modifiers_ = 1 << 20;  // command
  void* target_ = nullptr;
  bool separator_ = false;
  Menu* submenu_ = nullptr;
};

class Menu : public Referencing<Menu> {
 public:
  static Menu* create(const std::string& title);
  ~Menu() override;
  const std::string& title() const { return title_; }
  const std::vector<MenuItem*>& items() const { return items_; }
  void addItem(MenuItem* item);  // retained
  // The height of the menu bar showing this menu as the main menu.
  double menuBarHeight() const { return 24; }

 private:
  explicit Menu(std::string title) : title_(std::move(title)) {}
  std::string title_;
  std::vector<MenuItem*> items_;
};

}  // namespace NS
