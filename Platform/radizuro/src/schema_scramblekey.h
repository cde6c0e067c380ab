/* Default key of the "dbuser" name scrambler: eight decimal digits. A site
 * sets its own with the registry value scramblekey; radizuro-admin takes it
 * from --scramble-key or RADIZURO_SCRAMBLE_KEY. Plain C, so the client's
 * scrambler can share the one constant. */
#ifndef RADIZURO_SCHEMA_SCRAMBLEKEY_H
#define RADIZURO_SCHEMA_SCRAMBLEKEY_H

#define RDZ_DEFAULT_SCRAMBLE_KEY "73920516"

#endif
