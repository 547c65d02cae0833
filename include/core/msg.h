// Message buffers, message encoding and byte order.
#pragma once
#include "core/types.h"

// Encodes values into a sizebuf chosen by the caller and decodes them from the incoming message.
// Writers name their buffer; readers take no buffer argument and share one global position. Values
// carry no type in these calls, so they must be read in the order and widths they were written.
struct sizebuf {
    int allowoverflow;
    int overflowed;
    byte *data;
    int maxsize;
    int cursize;
};

// One position serves the whole process, so reading two messages in alternation would mix them up.
extern int msg_readcount;
extern int msg_badread;
extern sizebuf net_message; // the one incoming message buffer (owned by the network layer)

void SZ_Allocate(sizebuf *buf, int size);
void SZ_Clear(sizebuf *buf);
void *SZ_GetSpace(sizebuf *buf, int length);
void SZ_Append(sizebuf *buf, const void *data, int length);
void SZ_AppendText(sizebuf *buf, const char *text);

void MSG_PutChar(sizebuf *sb, int c);
void MSG_PutByte(sizebuf *sb, int c);
void MSG_PutShort(sizebuf *sb, int c);
void MSG_PutLong(sizebuf *sb, int c);
void MSG_PutFloat(sizebuf *sb, float f);
void MSG_PutString(sizebuf *sb, const char *s);
void MSG_PutCoord(sizebuf *sb, float f);
void MSG_PutAngle(sizebuf *sb, float f);

void MSG_StartReading();
int MSG_GetChar();
int MSG_GetByte();
int MSG_GetShort();
int MSG_GetLong();
float MSG_GetFloat();
char *MSG_GetString();
float MSG_GetCoord();
float MSG_GetAngle();

extern int host_bigendian;
short BigShort(short l);
short LittleShort(short l);
int BigLong(int l);
int LittleLong(int l);
float BigFloat(float l);
float LittleFloat(float l);
void MSG_SetupByteOrder();
