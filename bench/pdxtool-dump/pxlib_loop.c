// SPDX-License-Identifier: GPL-3.0-or-later
/* What someone who reads tables with pxlib would write to print one: its plain record loop
   (PX_get_record, then one PX_get_data_* call a field) printing every row in the form of
   `pdxtool dump` from its field list on, through stdio. Handles the field types that the
   dump benchmark's tables use: text, short and long integers, autoincrement. */

#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>

// Writes s with backslash, tab, carriage return and line feed turned into two-character escapes,
// so each record stays on one line and its tab-separated fields stay apart; for example a value
// a<TAB>b is printed as the four characters a, backslash, t, b. Every other byte, including each
// byte of a UTF-8 sequence, is written unchanged.
static void printEscaped(const char* s, FILE* out)
{
    for (; *s; ++s) {
        switch (*s) {
        case '\\':
            fputs("\\\\", out);
            break;
        case '\t':
            fputs("\\t", out);
            break;
        case '\r':
            fputs("\\r", out);
            break;
        case '\n':
            fputs("\\n", out);
            break;
        default:
            putc(*s, out);
        }
    }
}

// Gives the one-letter code printed in the field list; any type the record loop does not decode
// maps to '?', as its value does in the rows.
static char typeLetter(char type)
{
    switch (type) {
    case pxfAlpha:
        return 'A';
    case pxfShort:
        return 'S';
    case pxfLong:
        return 'I';
    case pxfAutoInc:
        return '+';
    default:
        return '?';
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: pxlib-loop FILE\n");
        return 2;
    }
    pxdoc_t* doc = PX_new();
    if (!doc || PX_open_file(doc, argv[1]) < 0) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // A code page of zero or less in the header is replaced by 437 before the target encoding is
    // set, so the conversion to UTF-8 has a source code page to start from.
    if (doc->px_head->px_doscodepage <= 0)
        doc->px_head->px_doscodepage = 437;
    if (PX_set_targetencoding(doc, "UTF-8") < 0) {
        fprintf(stderr, "cannot convert text to UTF-8\n");
        return 1;
    }
    // The field array comes from pxlib and is indexed 0 to nfields-1; each field line prints
    // index, name, type letter and length, separated by tabs.
    const int nfields = PX_get_num_fields(doc);
    pxfield_t* fields = PX_get_fields(doc);
    printf("fields: %d\n", nfields);
    for (int i = 0; i < nfields; ++i)
        printf("field %d: %s\t%c\t%d\n", i, fields[i].px_fname, typeLetter(fields[i].px_ftype),
               fields[i].px_flen);
    // One buffer of the table's record size is reused for every record.
    char* rec = malloc((size_t)PX_get_recordsize(doc));
    const int n = PX_get_num_records(doc);
    for (int r = 0; r < n; ++r) {
        // A result of zero ends the whole dump with exit code 1; r counts from 0, while the
        // printed record numbers count from 1.
        if (!PX_get_record(doc, r, rec)) {
            fprintf(stderr, "cannot read record %d\n", r + 1);
            return 1;
        }
        printf("rec %d:", r + 1);
        // p walks through the record one field at a time: each field takes px_flen bytes, so with
        // lengths 20 and 2 the second field starts at rec+20. The step at the end also runs for
        // '?' fields, which keeps the later fields aligned.
        char* p = rec;
        for (int i = 0; i < nfields; ++i) {
            putchar('\t');
            const int len = fields[i].px_flen;
            switch (fields[i].px_ftype) {
            case pxfAlpha: {
                char* v = NULL;
                // The string is allocated by pxlib and is released through doc->free. A result of
                // zero or less, or no string, prints \N.
                if (PX_get_data_alpha(doc, p, len, &v) > 0 && v) {
                    printEscaped(v, stdout);
                    doc->free(doc, v);
                } else {
                    fputs("\\N", stdout);
                }
                break;
            }
            case pxfShort: {
                short v = 0;
                if (PX_get_data_short(doc, p, len, &v) > 0)
                    printf("%d", v);
                else
                    fputs("\\N", stdout);
                break;
            }
            case pxfLong:
            // Autoincrement values are read the same way as long integers.
            case pxfAutoInc: {
                long v = 0;
                if (PX_get_data_long(doc, p, len, &v) > 0)
                    printf("%ld", v);
                else
                    fputs("\\N", stdout);
                break;
            }
            default:
                fputs("?", stdout);
            }
            p += len;
        }
        putchar('\n');
    }
    // Cleanup runs only on success: the early returns leave the buffer and the document open. The
    // file is closed before the document is deleted.
    free(rec);
    PX_close(doc);
    PX_delete(doc);
    return 0;
}
