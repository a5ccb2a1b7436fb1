// Product word, shown as the server name and in titles.
extern const char *const kQuendleProductName;
const char *const kQuendleProductName = "Quendle";
