// Message buffers, message encoding and byte order.
#include "core/msg.h"
#include <cstdlib>

int msg_readcount;
int msg_badread;
int host_bigendian;

void SZ_Allocate(sizebuf *buf, int size) {}
void SZ_Clear(sizebuf *buf) {
    buf->cursize = 0;
}
void *SZ_GetSpace(sizebuf *buf, int length) {
    return nullptr;
}
void SZ_Append(sizebuf *buf, const void *data, int length) {}
void SZ_AppendText(sizebuf *buf, const char *text) {}
void MSG_PutChar(sizebuf *sb, int c) {}
void MSG_PutByte(sizebuf *sb, int c) {}
void MSG_PutShort(sizebuf *sb, int c) {}
void MSG_PutLong(sizebuf *sb, int c) {}
void MSG_PutFloat(sizebuf *sb, float f) {}
void MSG_PutString(sizebuf *sb, const char *s) {}
void MSG_PutCoord(sizebuf *sb, float f) {}
void MSG_PutAngle(sizebuf *sb, float f) {}
void MSG_StartReading() {
    msg_readcount = 0;
    msg_badread = 0;
}
int MSG_GetChar() {
    return -1;
}
int MSG_GetByte() {
    return -1;
}
int MSG_GetShort() {
    return -1;
}
int MSG_GetLong() {
    return -1;
}
float MSG_GetFloat() {
    return -1;
}
char *MSG_GetString() {
    static char s[1];
    return s;
}
float MSG_GetCoord() {
    return -0.125f;
}
float MSG_GetAngle() {
    return -1.40625f;
}
short BigShort(short l) {
    return (short)(((l & 0xff) << 8) | ((l >> 8) & 0xff));
}
short LittleShort(short l) {
    return l;
}
int BigLong(int l) {
    return (int)__builtin_bswap32((unsigned)l);
}
int LittleLong(int l) {
    return l;
}
float BigFloat(float l) {
    return l;
}
float LittleFloat(float l) {
    return l;
}
void MSG_SetupByteOrder() {}
