// The support channels shown by the donate dialog. scripts/make-donate-images.sh reads the
// object between the two marker lines (it must stay plain JSON, so Prettier leaves it alone) and
// writes web/donate/<image> as the QR code of each address, or of the "not configured" phrase
// while the address is empty. Channels that share an address share an image. cardUrl is the
// donation page opened by the card-payment button (https only).
// prettier-ignore
// SUPPORT-DATA-BEGIN
export const SUPPORT = {
  "cardUrl": "",
  "channels": [
    { "symbol": "BTC", "name": "Bitcoin", "network": "Bitcoin network", "color": "#f7931a", "address": "", "image": "c1.jpeg" },
    { "symbol": "ETH", "name": "Ethereum", "network": "Ethereum (ERC-20)", "color": "#627eea", "address": "", "image": "c2.jpeg" },
    { "symbol": "USDT", "name": "Tether USD", "network": "TRON (TRC-20)", "color": "#26a17b", "address": "", "image": "c3.jpeg" },
    { "symbol": "USDC", "name": "USD Coin", "network": "Ethereum (ERC-20)", "color": "#2775ca", "address": "", "image": "c4.jpeg" },
    { "symbol": "SOL", "name": "Solana", "network": "Solana network", "color": "#9945ff", "address": "", "image": "c5.jpeg" }
  ]
};
// SUPPORT-DATA-END
