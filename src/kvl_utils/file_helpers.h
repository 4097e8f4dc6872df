// Small questions about paths: size, existence and kind, and making a folder.
#pragma once

// Size in bytes (a folder answers 0); -1 for a null path or a failed status query.
int KVL_GetFileSize(const char* fileName);
// 1 folder, 2 regular file, 0 nothing there, -1 null path; any other kind: its type bits
// (8192 character device, 4096 pipe, ...).
int KVL_Exist(const char* path);
// KVL_GetFileSize's answer: 0 or more when the file exists, -1 when not (or a null path).
int KVL_FileExist(const char* fileName);
// 1 the folder existed, 2 it was created, -1 null path, -4 the path is not a folder,
// -5 it still does not exist. Creates the last component only.
int KVL_CreateDir(const char* path);
