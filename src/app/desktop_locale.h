#pragma once

// The locale of the application frame: Chinese (China), with Qt's own texts (file dialogs,
// standard buttons, context menus of fields) in Chinese. Installs once per process; later
// calls do nothing.
void installDesktopLocale();
