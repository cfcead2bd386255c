// Pages of the maker's web site that the sign-in view and the settings link to.
export const SUPPORT_URL = "https://www.vedadav.net/support";
export const TERMS_URL = "https://www.vedadav.net/terms";
export const PRIVACY_URL = "https://www.vedadav.net/privacy";
/** Where the iPhone application is downloaded, and the site name its link shows. */
export const IPHONE_DOWNLOAD_URL = "https://www.vedadav.net/download";
export const MAKER_SITE_NAME = "vedadav.net";
