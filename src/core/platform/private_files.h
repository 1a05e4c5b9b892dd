#pragma once

// Local data private to the signed-in user of the machine: the client's folders are 0700 and
// its files 0600 on POSIX systems, whatever the umask, and a file or folder found in their
// place that this user did not make (another owner, a symbolic link) is not trusted. On
// Windows the profile's folders already keep other users out: the calls only create and
// check what they can without POSIX modes.

#include <QString>

namespace orvane::private_files {

// Creates `path` with any missing parents and makes the folder itself owner-only. False when
// it cannot be made, or when what stands there (a link followed) is no folder or another
// user's.
bool makePrivateFolder(const QString& path);

// Makes an existing file owner-only (read and write); true when there is no such file. False
// when it is a link, no regular file, another user's, or its mode cannot be set.
bool restrictToOwner(const QString& path);

// Creates `path` empty and owner-only when nothing is there, else restricts what is there as
// restrictToOwner does.
bool prepareOwnerOnlyFile(const QString& path);

// Whether `path` is a regular file, not a link, that belongs to this user.
bool isOwnRegularFile(const QString& path);

}  // namespace orvane::private_files
