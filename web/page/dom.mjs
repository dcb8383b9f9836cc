// The page's elements, by ID, and its dialogs.
export const $ = (id) => document.getElementById(id);

// A dialog's answer is only the one given since it opened: Escape gives none.
export function opened(dialog) {
  dialog.returnValue = "";
  dialog.showModal();
}
