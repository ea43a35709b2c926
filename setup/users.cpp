// The "User Files" page: the user list, copying a user and deleting one.
// Every name reaching a folder operation is checked first, so neither a typed
// name nor a listed one can make or remove anything outside the installation
// folder; a copy is built under a hidden name and appears whole or not at all;
// a deleted user goes to the desktop's trash, where it can be restored.

#include <filesystem>
#include <system_error>

#include "core/user_names.h"
#include "engine/error.h"
#include "platform/text.h"
#include "setup/setup.h"
#include "setup/setup_texts.h"

namespace orvexa {

std::string Tsetup::user_folder(const std::string& name) const { return form1.session().inst_dir + "\\" + name; }

void Tsetup::ts_dataShow() {
  lb_user.clear();
  const std::string inst = form1.session().inst_dir;
  // Hidden folders are not users (a user still being made is one).
  for (const std::string& name : svc.files.subfolders(inst))
    if (!name.starts_with('.')) lb_user.items.push_back(name);
  if (!lb_user.items.empty()) lb_user.item_index = 0;
}

void Tsetup::reopen_tables() {
  // The current user's tables, on the station's selection, as before the copy.
  try {
    tables.open(user_folder(form1.session().user_name));
  } catch (const engine::Error& e) {
    svc.dialogs.show_message(e.what());
  }
  form1.chart_changed();
}

void Tsetup::bu_ucopyClick() {
  const std::string source = lb_user.text();
  if (source.empty()) return;
  const auto typed = svc.dialogs.input_box(texts::kCopyUserCaption, "Copy " + source + " to New User", "");
  if (!typed) return;
  const std::string name = *typed;
  Files& files = svc.files;
  if (const std::string why = unfit_user_name(name); !why.empty()) {
    svc.dialogs.show_message(texts::kUserNotCopied + std::string("\"") + name + "\" cannot name a user: " + why + ".");
    return;
  }
  if (const std::string why = unfit_user_name(source); !why.empty()) {
    svc.dialogs.show_message(texts::kUserNotCopied + std::string("\"") + source + "\" is not a user folder: " + why + ".");
    return;
  }
  const std::string from = user_folder(source);
  const std::string to = user_folder(name);
  // The source must exist; an existing user is never copied over (its files
  // would be mixed with the copy's).
  if (!files.folder_exists(from)) {
    svc.dialogs.show_message(texts::kUserNotCopied + std::string("the user folder ") + from + " does not exist.");
    return;
  }
  for (const std::string& existing : files.subfolders(form1.session().inst_dir))
    if (iequals(existing, name)) {
      svc.dialogs.show_message(texts::kUserNotCopied + std::string("the user \"") + existing + "\" exists already.");
      return;
    }

  // The current user's tables are closed so their files can be read whole;
  // pending edits are stored first.
  try {
    post_pending_edits();
  } catch (const engine::Error& e) {
    svc.dialogs.show_message(e.what());
    return;
  }
  tables.close();

  // Files only, as the shell copy was told; built under a hidden name and
  // renamed when every file is in, so a failure leaves no half user.
  const std::string part = form1.session().inst_dir + "\\.orvexa-user-" + name + ".part";
  auto discard = [&] {
    std::error_code ec;
    std::filesystem::remove_all(files.paths().host(part), ec);
  };
  discard();
  Status st = files.make_folder(part);
  if (st)
    for (const DirEntry& e : files.list(from)) {
      if (e.is_folder) continue;
      if (!(st = files.copy(from + "\\" + e.name, part + "\\" + e.name))) break;
    }
  if (st) st = files.rename(part, to);
  if (!st) {
    discard();
    svc.dialogs.show_message(texts::kUserNotCopied + st.text);
  } else {
    lb_user.items.push_back(name);
  }
  reopen_tables();
}

void Tsetup::Button3Click() {
  const std::string name = lb_user.text();
  if (name.empty()) return;
  if (name == form1.session().user_name) {
    svc.dialogs.message_box(texts::kAppTitleCaption, texts::kActiveUserNotDeleted, MsgKind::error, MsgButtons::ok);
    return;
  }
  if (svc.dialogs.message_box(texts::kConfirmCaption, "Delete All Information for User " + name + "? ",
                              MsgKind::confirmation, MsgButtons::yes_no) != MsgResult::yes)
    return;
  if (const std::string why = unfit_user_name(name); !why.empty()) {
    svc.dialogs.show_message(texts::kUserNotDeleted + std::string("\"") + name + "\" is not a user folder: " + why +
                             ".");
    return;
  }
  const std::string folder = user_folder(name);
  if (!svc.files.folder_exists(folder)) {
    svc.dialogs.show_message(texts::kUserNotDeleted + std::string("the user folder ") + folder + " does not exist.");
    return;
  }
  // Never a plain delete: the folder goes whole to the trash, or stays.
  const Status st = move_to_trash ? move_to_trash(folder) : Status::failure(texts::kNoTrash);
  if (!st) {
    svc.dialogs.show_message(texts::kUserNotDeleted + st.text);
    return;
  }
  lb_user.item_index = 0;
  for (size_t i = 0; i < lb_user.items.size(); ++i)
    if (lb_user.items[i] == name) {
      lb_user.items.erase(lb_user.items.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (lb_user.items.empty()) lb_user.item_index = -1;
}

}  // namespace orvexa
