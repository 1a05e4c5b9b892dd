#pragma once

#include "core/channel/method_channel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

inline constexpr const char* kWindowAttentionChannel = "dud.ovudizodeda.zedezor/window_attention";
inline constexpr const char* kDeepLinkChannel = "dud.ovudizodeda.zedezor/deeplink";

// The host's side of window attention: "flash" asks the desktop to draw attention to the
// window, "stop" ends it, "activate" brings the window to the front. Every other method
// is answered not implemented.
class WindowAttentionHost {
public:
    struct Actions {
        std::function<void()> flash;
        std::function<void()> stop;
        std::function<void()> activate;
    };
    // Actions on a real window: QApplication::alert, nothing (the desktop clears the
    // request when the window is activated), show + raise + activate.
    static Actions actionsFor(QWidget* window);

    WindowAttentionHost(BinaryMessenger* messenger, Actions actions);
    ~WindowAttentionHost();

private:
    MethodChannel channel_;
    Actions actions_;
};
