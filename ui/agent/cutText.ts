// The agent's texts cut echoes as the command errors do.
export { cutText } from '../document/cutText';
