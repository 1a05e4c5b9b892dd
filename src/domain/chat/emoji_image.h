#pragma once

#include "domain/chat/emoji_catalog.h"

#include <QImage>
#include <QString>

// The picture of an emoji at `size` × `size` pixels: the catalogue's asset image under
// `assetRoot` when it exists and loads, otherwise the emoji character drawn with the
// "Noto Color Emoji" font on a transparent background.
QImage emojiImage(const EmojiEntry& entry, int size, const QString& assetRoot);
