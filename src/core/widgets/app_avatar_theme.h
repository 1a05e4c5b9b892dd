#pragma once

// An avatar tile tinted with a colour of the theme keeps that colour in step with the variant
// in force: a tile built in the dark variant turns light again after a switch back.

#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/widgets/app_avatar.h"

inline void followThemeColor(AppAvatar* avatar, QColor AppColors::*role) {
    followTheme(avatar, QByteArrayLiteral("avatarColor"),
                [avatar, role](const AppTheme& theme) { avatar->setColor(theme.colors().*role); });
}
