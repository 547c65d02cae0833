// Classic menus.
#include "client.h"

const char *M_BuildSliderText(float maximum, float value) {
    static char text[M_SLIDER_TEXT + 2];
    text[0] = (char)128;
    for (int i = 1; i < M_SLIDER_TEXT - 1; i++)
        text[i] = (char)129;
    text[M_SLIDER_TEXT - 1] = (char)130;
    text[M_SLIDER_TEXT] = 0;
    // A zero maximum makes the quotient infinite or undefined; the helper turns that into a
    // negative number, which puts the thumb at the left end.
    int index = Q_FloatToInt((double)value / ((double)maximum / 10.0));
    if (index < 0) index = 0;
    if (index > M_SLIDER_TEXT - 1) index = M_SLIDER_TEXT - 1;
    text[index] = (char)131;
    return text;
}
